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

namespace razirov {
namespace {

constexpr uint32_t kMaxArguments = 4096;
constexpr uint32_t kMaxMessageBytes = 4 << 20;

// The one-byte answers and the sender's withdrawal.
constexpr char kAccepted = 'K';
constexpr char kRefused = 'N';
constexpr char kWithdrawn = 'X';
// The frames of a command result.
constexpr char kOutputLine = 'O';
constexpr char kErrorLine = 'E';
constexpr char kExitCode = 'C';
constexpr uint32_t kActivateFlag = 1;
constexpr uint32_t kWaitForResultFlag = 2;
// How long the instance tries to hand a result to a sender that does not read.
constexpr int kResultSendMs = 1000;
// After withdrawing, how long the sender waits for an answer already on its way.
constexpr int kWithdrawAnswerMs = 2000;

void AppendNumber(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool ReadNumber(const std::string& bytes, size_t& offset, uint32_t& value) {
  if (offset + 4 > bytes.size()) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  offset += 4;
  return true;
}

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
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd item{fd, events, 0};
    // In slices, so a deadline far away (waiting for as long as it takes) fits poll's int.
    const int slice = static_cast<int>(std::min<int64_t>(left.count(), 60000));
    const int ready = ::poll(&item, 1, slice);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool SendAll(int fd, const std::string& bytes, std::chrono::steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (!WaitFor(fd, POLLOUT, deadline)) return false;
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0) {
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

std::string EncodeInstanceMessage(const InstanceMessage& message) {
  std::string out;
  AppendNumber(out, kInstanceMessageMagic);
  AppendNumber(out, (message.activate ? kActivateFlag : 0) |
                        (message.waitForResult ? kWaitForResultFlag : 0));
  AppendNumber(out, static_cast<uint32_t>(message.arguments.size()));
  for (const std::string& argument : message.arguments) {
    AppendNumber(out, static_cast<uint32_t>(argument.size()));
    out += argument;
  }
  return out;
}

bool DecodeInstanceMessage(const std::string& bytes, InstanceMessage& message) {
  size_t offset = 0;
  uint32_t magic = 0;
  uint32_t flags = 0;
  uint32_t count = 0;
  if (!ReadNumber(bytes, offset, magic) || magic != kInstanceMessageMagic ||
      !ReadNumber(bytes, offset, flags) || (flags & ~(kActivateFlag | kWaitForResultFlag)) != 0 ||
      !ReadNumber(bytes, offset, count) || count > kMaxArguments) {
    return false;
  }
  InstanceMessage decoded;
  decoded.activate = (flags & kActivateFlag) != 0;
  decoded.waitForResult = (flags & kWaitForResultFlag) != 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!ReadNumber(bytes, offset, length) || length > bytes.size() - offset) return false;
    decoded.arguments.push_back(bytes.substr(offset, length));
    offset += length;
  }
  if (offset != bytes.size()) return false;
  message = std::move(decoded);
  return true;
}

bool InstanceFolder(std::string& folder, std::string& error) {
  const std::string runtime = GetEnvironment("XDG_RUNTIME_DIR");
  folder = !runtime.empty() && runtime.front() == '/'
               ? runtime + "/razirov"
               : "/tmp/razirov-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "Failed to create the folder '" + folder + "': " + ErrorText(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    error = "The folder '" + folder + "' is not private to this user.";
    return false;
  }
  return true;
}

bool InstanceLock::TryAcquire(const std::string& folder, bool& heldElsewhere, std::string& error) {
  heldElsewhere = false;
  UniqueFd fd(::open(LockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) {
    error = "Failed to open the instance lock: " + ErrorText(errno);
    return false;
  }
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
  m_fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!m_fd) {
    error = "Failed to create the instance socket: " + ErrorText(errno);
    return false;
  }
  ::unlink(m_path.c_str());  // left by an instance that ended without cleaning up
  if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(m_path.c_str(), 0600) != 0 || ::listen(m_fd.get(), 16) != 0) {
    error = "Failed to listen on the instance socket: " + ErrorText(errno);
    m_fd.Close();
    return false;
  }
  return true;
}

void InstanceServer::Close() {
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
  if (!PeerIsSameUser(connection.get())) {
    error = "Refused a command line from another user.";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::string bytes;
  if (!ReceiveExactly(connection.get(), 4, bytes, deadline)) {
    error = "A forwarded command line was incomplete.";
    return false;
  }
  size_t offset = 0;
  uint32_t length = 0;
  ReadNumber(bytes, offset, length);
  bytes.clear();
  InstanceMessage message;
  if (length > kMaxMessageBytes || !ReceiveExactly(connection.get(), length, bytes, deadline) ||
      !DecodeInstanceMessage(bytes, message)) {
    error = "A forwarded command line was malformed.";
    return false;
  }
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
  const ssize_t got = ::recv(fd, &withdrawal, 1, MSG_DONTWAIT);
  const bool withdrawn = got == 0 || (got == 1 && withdrawal == kWithdrawn);
  const bool taken = accept && !withdrawn;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  const bool told = SendAll(fd, std::string(1, taken ? kAccepted : kRefused), deadline);
  if (!(taken && told && pending.message.waitForResult)) pending.connection.Close();
  return taken && told;
}

std::string EncodeInstanceCommandResult(const InstanceCommandResult& result) {
  std::string out;
  size_t total = 0;
  for (const CommandOutputLine& line : result.lines) {
    std::string text = line.text.substr(0, kMaxResultLineBytes);
    if (total + text.size() > kMaxResultBytes) {
      text = "(further lines were left out)";
      out += kErrorLine;
      AppendNumber(out, static_cast<uint32_t>(text.size()));
      out += text;
      break;
    }
    total += text.size();
    out += line.toStandardError ? kErrorLine : kOutputLine;
    AppendNumber(out, static_cast<uint32_t>(text.size()));
    out += text;
  }
  out += kExitCode;
  AppendNumber(out, static_cast<uint32_t>(result.exitCode));
  return out;
}

bool SendInstanceCommandResult(UniqueFd& connection, const InstanceCommandResult& result) {
  if (!connection) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kResultSendMs);
  const bool sent = SendAll(connection.get(), EncodeInstanceCommandResult(result), deadline);
  connection.Close();
  return sent;
}

namespace {

// Reads a command result as the instance sends it, for as long as the
// instance lives; false when the connection ends before the exit code or a
// frame breaks the size limits.
bool ReceiveCommandResult(int fd, InstanceCommandResult& result) {
  const auto forever = std::chrono::steady_clock::time_point::max();
  size_t total = 0;
  while (true) {
    std::string header;
    if (!ReceiveExactly(fd, 5, header, forever)) return false;
    size_t offset = 1;
    uint32_t value = 0;
    ReadNumber(header, offset, value);
    if (header[0] == kExitCode) {
      result.exitCode = static_cast<int>(value);
      return true;
    }
    // The cut-off notice may come on top of the full amount.
    if ((header[0] != kOutputLine && header[0] != kErrorLine) || value > kMaxResultLineBytes ||
        total + value > kMaxResultBytes + kMaxResultLineBytes) {
      return false;
    }
    total += value;
    CommandOutputLine line;
    line.toStandardError = header[0] == kErrorLine;
    if (!ReceiveExactly(fd, value, line.text, forever)) return false;
    result.lines.push_back(std::move(line));
  }
}

}  // namespace

ForwardResult SendToRunningInstance(const std::string& folder, const InstanceMessage& message,
                                    int timeoutMs, InstanceCommandResult* result) {
  if (message.waitForResult && result == nullptr) return ForwardResult::Failed;
  sockaddr_un address{};
  if (!MakeAddress(SocketPath(folder), address)) return ForwardResult::Failed;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return ForwardResult::Failed;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return errno == ENOENT || errno == ECONNREFUSED ? ForwardResult::NoInstance
                                                    : ForwardResult::Failed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string body = EncodeInstanceMessage(message);
  std::string frame;
  AppendNumber(frame, static_cast<uint32_t>(body.size()));
  frame += body;
  // A message not sent whole is never carried out: the instance cannot decode it.
  if (!SendAll(fd.get(), frame, deadline)) return ForwardResult::Failed;
  std::string answer;
  if (!ReceiveExactly(fd.get(), 1, answer, deadline)) {
    // No answer in time: withdraw, then take whatever answer was already on
    // its way. The instance checks for the withdrawal before it accepts.
    const auto grace =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWithdrawAnswerMs);
    answer.clear();
    if (!SendAll(fd.get(), std::string(1, kWithdrawn), grace) ||
        !ReceiveExactly(fd.get(), 1, answer, grace)) {
      return ForwardResult::NotAccepted;
    }
  }
  if (answer[0] != kAccepted) return ForwardResult::NotAccepted;
  if (!message.waitForResult) return ForwardResult::Delivered;
  *result = InstanceCommandResult{};
  return ReceiveCommandResult(fd.get(), *result) ? ForwardResult::Delivered
                                                 : ForwardResult::Interrupted;
}

}  // namespace razirov
