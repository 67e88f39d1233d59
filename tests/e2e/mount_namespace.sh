# Sourced first by tests that make mounts, before lib.sh: where this user may
# make a mount namespace, the test runs again inside one of its own, which
# ends with it and takes its mounts along. `in_mount_namespace` then tells
# whether it runs there.
in_mount_namespace() { [ -n "${RAZIROV_TEST_NAMESPACE:-}" ]; }
if ! in_mount_namespace && [ "$(id -u)" = 0 ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  RAZIROV_TEST_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
