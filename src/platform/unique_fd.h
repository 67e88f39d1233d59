#pragma once

namespace razirov {

// close(2), kept out of this header so that it does not spread OS headers.
int CloseDescriptor(int fd);

// Owns a POSIX file descriptor and closes it when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Close();
      m_fd = other.Release();
    }
    return *this;
  }
  ~UniqueFd() { Close(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  // Closes now; returns close(2)'s result (0 when nothing was open).
  int Close() {
    if (m_fd < 0) return 0;
    int result = CloseDescriptor(m_fd);
    m_fd = -1;
    return result;
  }

 private:
  int m_fd = -1;
};

}  // namespace razirov
