/*
 * Runs the single-instance channel on POSIX: a private runtime folder, a lock file held with
 * flock, and a Unix stream socket over which a second start forwards its command line. The sender
 * connects, sends a frame and waits for a one-byte answer. On timeout it sends a withdrawal byte
 * and still reads any answer already on its way. The server accepts, checks the peer's uid and
 * reads the frame within one second. It answers only after looking for a withdrawal, and keeps the
 * connection open when the sender waits for the result. All socket I/O goes through WaitFor,
 * SendAll and ReceiveExactly, which share an absolute deadline.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/file_system.h"
#include "platform/instance_channel.h"
#include "platform/instance_wire.h"

namespace razirov {
namespace {

using instance_wire::kAccepted;
using instance_wire::kMaxMessageBytes;
using instance_wire::kRefused;
using instance_wire::kResultSendMs;
using instance_wire::kWithdrawAnswerMs;
using instance_wire::kWithdrawn;
using instance_wire::ReadNumber;

// The address is zeroed first, so everything after the path is null. A path as long as sun_path or
// longer is refused, because its terminating null must fit too.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string SocketPath(const std::string& folder) {
  return folder + "/instance.sock";
}
std::string LockPath(const std::string& folder) {
  return folder + "/instance.lock";
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  // The time left is worked out again each round, so an EINTR retry never stretches the deadline.
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd item{fd, events, 0};
    // In slices, so a deadline far away (waiting for as long as it takes) fits poll's int.
    const int slice = static_cast<int>(std::min<int64_t>(left.count(), 60000));
    const int ready = ::poll(&item, 1, slice);
    if (ready > 0) return true;
    // When poll returns 0 the slice has run out, and the loop goes back to check the deadline.
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Loops because send may write only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error rather than a SIGPIPE that would end the process.
bool SendAll(int fd, const std::string& bytes, std::chrono::steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0) {
      // On a non-blocking socket, EAGAIN means readiness was spurious, so it waits again.
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<size_t>(sent);
  }
  return true;
}

bool ReceiveExactly(int fd, size_t count, std::string& out,
                    std::chrono::steady_clock::time_point deadline) {
  const size_t start = out.size();
  out.resize(start + count);
  size_t done = 0;
  while (done < count) {
    if (!WaitFor(fd, POLLIN, deadline)) return false;
    const ssize_t got = ::recv(fd, out.data() + start + done, count - done, 0);
    // A return of 0 means the peer closed the connection before `count` bytes arrived.
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool InstanceFolder(std::string& folder, std::string& error) {
  // XDG_RUNTIME_DIR is used only when it is an absolute path. Otherwise the uid names the folder:
  // uid 1000 gives /tmp/razirov-1000.
  const std::string runtime = GetEnvironment("XDG_RUNTIME_DIR");
  folder = !runtime.empty() && runtime.front() == '/'
               ? runtime + "/razirov"
               : "/tmp/razirov-" + std::to_string(::getuid());
  // EEXIST is tolerated so that a folder left by an earlier run is reused. mkdir's mode does not
  // apply to an existing folder, though, so it must pass the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "Failed to create the folder '" + folder + "': " + ErrorText(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a symlink at the path fails S_ISDIR. The 077 mask rejects any
  // group or other permission bit.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    error = "The folder '" + folder + "' is not private to this user.";
    return false;
  }
  return true;
}

bool InstanceLock::TryAcquire(const std::string& folder, bool& heldElsewhere, std::string& error) {
  heldElsewhere = false;
  // The lock, not the file, marks a running instance, so a file left by an instance that ended is
  // harmless. The flock lock goes away when the descriptor is closed, including when the process
  // ends.
  UniqueFd fd(::open(LockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) {
    error = "Failed to open the instance lock: " + ErrorText(errno);
    return false;
  }
  // LOCK_NB makes contention fail with EWOULDBLOCK instead of waiting.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    heldElsewhere = errno == EWOULDBLOCK;
    error = heldElsewhere ? "Another instance is running." : ErrorText(errno);
    return false;
  }
  m_fd = std::move(fd);
  return true;
}

bool IsInstanceRunning(const std::string& folder) {
  UniqueFd fd(::open(LockPath(folder).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  // A shared lock can be had only when nobody holds the exclusive one. This probe lock goes when
  // `fd` closes on return.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return false;  // nobody holds it
  return errno == EWOULDBLOCK;
}

bool PeerIsSameUser(int socketFd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return ::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == ::getuid();
}

bool InstanceServer::Listen(const std::string& folder, std::string& error) {
  m_path = SocketPath(folder);
  sockaddr_un address{};
  if (!MakeAddress(m_path, address)) {
    error = "The instance socket path is too long: " + m_path;
    return false;
  }
  // Non-blocking, so accept4 in ReceiveMessage returns at once when nothing is pending.
  m_fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!m_fd) {
    error = "Failed to create the instance socket: " + ErrorText(errno);
    return false;
  }
  ::unlink(m_path.c_str());  // left by an instance that ended without cleaning up
  // The socket file is limited to its owner after bind. The backlog of 16 bounds the connections
  // queued before ReceiveMessage takes them.
  if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(m_path.c_str(), 0600) != 0 || ::listen(m_fd.get(), 16) != 0) {
    error = "Failed to listen on the instance socket: " + ErrorText(errno);
    // Leaves fd() at -1, so WaitForConnection and Close then do nothing.
    m_fd.Close();
    return false;
  }
  return true;
}

bool InstanceServer::WaitForConnection(int timeoutMs) {
  if (!m_fd) return false;
  pollfd item{m_fd.get(), POLLIN, 0};
  int ready;
  do {
    // A negative timeoutMs waits without limit, as poll does. After EINTR the full timeout starts
    // again.
    ready = ::poll(&item, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

void InstanceServer::Close() {
  // Only a server that is listening removes the socket file. One that failed or never started
  // leaves another instance's socket alone.
  if (!m_fd) return;
  m_fd.Close();
  ::unlink(m_path.c_str());
}

bool InstanceServer::ReceiveMessage(PendingInstanceMessage& pending, std::string& error) {
  UniqueFd connection(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!connection) {
    error = "No pending connection.";
    return false;
  }
  // Returning drops `connection`, which closes it. The sender's read then ends, its withdrawal
  // fails, and it gets NotAccepted.
  if (!PeerIsSameUser(connection.get())) {
    error = "Refused a command line from another user.";
    return false;
  }
  // One deadline covers both the length and the body, so a stalled sender holds the instance for
  // at most one second in all.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::string bytes;
  if (!ReceiveExactly(connection.get(), 4, bytes, deadline)) {
    error = "A forwarded command line was incomplete.";
    return false;
  }
  size_t offset = 0;
  uint32_t length = 0;
  // The four bytes give the body's length, which is checked against kMaxMessageBytes before the
  // buffer grows.
  ReadNumber(bytes, offset, length);
  bytes.clear();
  InstanceMessage message;
  if (length > kMaxMessageBytes || !ReceiveExactly(connection.get(), length, bytes, deadline) ||
      !DecodeInstanceMessage(bytes, message)) {
    error = "A forwarded command line was malformed.";
    return false;
  }
  // Only a fully decoded message reaches `pending`. On every earlier return the connection is
  // closed without an answer.
  pending.message = std::move(message);
  pending.connection = std::move(connection);
  return true;
}

bool InstanceServer::AcceptMessage(InstanceMessage& message, std::string& error) {
  PendingInstanceMessage pending;
  if (!ReceiveMessage(pending, error)) return false;
  if (!AnswerInstanceMessage(pending, true)) {
    error = "A forwarded command line was withdrawn by its sender.";
    return false;
  }
  message = std::move(pending.message);
  return true;
}

bool AnswerInstanceMessage(PendingInstanceMessage& pending, bool accept) {
  const int fd = pending.connection.get();
  if (fd < 0) return false;
  // A sender that gave up waiting has said so; it carries the command out
  // itself, so the instance must not.
  char withdrawal = 0;
  // Reads one byte without waiting. -1 with EAGAIN means nothing was sent, so the message stands.
  // 0 means the sender closed, which counts as a withdrawal.
  const ssize_t got = ::recv(fd, &withdrawal, 1, MSG_DONTWAIT);
  const bool withdrawn = got == 0 || (got == 1 && withdrawal == kWithdrawn);
  const bool taken = accept && !withdrawn;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // A refusal is sent too, so a sender that is still waiting stops at once with NotAccepted.
  const bool told = SendAll(fd, std::string(1, taken ? kAccepted : kRefused), deadline);
  // The connection stays open only when the sender heard it was taken and waits for the result;
  // SendInstanceCommandResult closes it later.
  if (!(taken && told && pending.message.waitForResult)) pending.connection.Close();
  return taken && told;
}

bool SendInstanceCommandResult(UniqueFd& connection, const InstanceCommandResult& result) {
  if (!connection) return false;
  // kResultSendMs bounds the whole send, so a sender that stops reading cannot hold the instance
  // up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kResultSendMs);
  const bool sent = SendAll(connection.get(), EncodeInstanceCommandResult(result), deadline);
  // The connection is closed whether or not the send finished, which ends the sender's read.
  connection.Close();
  return sent;
}

namespace {

// Reads a command result for as long as the instance lives.
bool ReceiveCommandResult(int fd, InstanceCommandResult& result) {
  // No deadline: the read ends only when the result is read whole or the instance closes the
  // connection.
  const auto forever = std::chrono::steady_clock::time_point::max();
  return instance_wire::ReadCommandResult(
      [fd, forever](size_t count, std::string& out) {
        return ReceiveExactly(fd, count, out, forever);
      },
      result);
}

}  // namespace

ForwardResult SendToRunningInstance(const std::string& folder, const InstanceMessage& message,
                                    int timeoutMs, InstanceCommandResult* result) {
  if (message.waitForResult && result == nullptr) return ForwardResult::Failed;
  sockaddr_un address{};
  if (!MakeAddress(SocketPath(folder), address)) return ForwardResult::Failed;
  // This socket blocks, so connect finishes before it returns. Reads still wait through WaitFor
  // with a deadline.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return ForwardResult::Failed;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // ENOENT (no socket file) and ECONNREFUSED (a file with nobody listening) both mean no
    // instance.
    return errno == ENOENT || errno == ECONNREFUSED ? ForwardResult::NoInstance
                                                    : ForwardResult::Failed;
  }
  // timeoutMs covers sending the frame and getting the answer together.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string frame = instance_wire::MessageFrame(message);
  // A message not sent whole is never carried out: the instance cannot decode it.
  if (!SendAll(fd.get(), frame, deadline)) return ForwardResult::Failed;
  std::string answer;
  if (!ReceiveExactly(fd.get(), 1, answer, deadline)) {
    // No answer in time: withdraw, then take whatever answer was already on
    // its way. The instance checks for the withdrawal before it accepts.
    const auto grace =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWithdrawAnswerMs);
    answer.clear();
    // If either step fails the result is NotAccepted, and the sender carries the command out
    // itself.
    if (!SendAll(fd.get(), std::string(1, kWithdrawn), grace) ||
        !ReceiveExactly(fd.get(), 1, answer, grace)) {
      return ForwardResult::NotAccepted;
    }
  }
  // An answer read after the withdrawal counts as well. kAccepted there means the instance took
  // the message before it saw the withdrawal.
  if (answer[0] != kAccepted) return ForwardResult::NotAccepted;
  if (!message.waitForResult) return ForwardResult::Delivered;
  *result = InstanceCommandResult{};
  // Interrupted when the connection ends before ReadCommandResult has read the result whole.
  return ReceiveCommandResult(fd.get(), *result) ? ForwardResult::Delivered
                                                 : ForwardResult::Interrupted;
}

}  // namespace razirov
