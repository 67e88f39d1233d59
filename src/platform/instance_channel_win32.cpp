#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/instance_channel.h"
#include "platform/instance_wire.h"
#include "platform/support_win32.h"

// After windows.h, which it needs.
#include <sddl.h>

namespace razirov {
namespace {

using instance_wire::kAccepted;
using instance_wire::kMaxMessageBytes;
using instance_wire::kRefused;
using instance_wire::kResultSendMs;
using instance_wire::kWithdrawAnswerMs;
using instance_wire::kWithdrawn;
using instance_wire::ReadNumber;

using SteadyClock = std::chrono::steady_clock;

// The user a token belongs to, as the raw TOKEN_USER bytes.
bool TokenUserOf(HANDLE token, std::vector<char>& storage) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  storage.resize(size);
  return ::GetTokenInformation(token, TokenUser, storage.data(), size, &size) != FALSE;
}

bool ProcessUser(HANDLE process, std::vector<char>& storage) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  UniqueHandle owned(token);
  return TokenUserOf(token, storage);
}

PSID SidOf(std::vector<char>& storage) {
  return reinterpret_cast<TOKEN_USER*>(storage.data())->User.Sid;
}

// The current user's security identifier in its text form ("S-1-5-21-...").
std::wstring UserSidText() {
  std::vector<char> storage;
  if (!ProcessUser(::GetCurrentProcess(), storage)) return {};
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(SidOf(storage), &text)) return {};
  std::wstring result(text);
  ::LocalFree(text);
  return result;
}

// True when the process with this id runs as the current user; false when
// it cannot be asked (it ended, or belongs to someone this user may not query).
bool ProcessRunsAsCurrentUser(DWORD processId) {
  std::vector<char> ours;
  std::vector<char> theirs;
  if (!ProcessUser(::GetCurrentProcess(), ours)) return false;
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process || !ProcessUser(process.get(), theirs)) return false;
  return ::EqualSid(SidOf(ours), SidOf(theirs)) != FALSE;
}

// A security descriptor that gives the current user, and nobody else (not
// even the system or the administrators), every right on the pipe.
class UserOnlyPipeSecurity {
 public:
  UserOnlyPipeSecurity() {
    const std::wstring sid = UserSidText();
    if (sid.empty()) return;
    // Protected (no inherited entries) and one entry: all rights to this user.
    const std::wstring text = L"D:P(A;;GA;;;" + sid + L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                &m_descriptor, nullptr)) {
      m_descriptor = nullptr;
      return;
    }
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = m_descriptor;
    m_attributes.bInheritHandle = FALSE;
  }
  ~UserOnlyPipeSecurity() {
    if (m_descriptor != nullptr) ::LocalFree(m_descriptor);
  }
  UserOnlyPipeSecurity(const UserOnlyPipeSecurity&) = delete;
  UserOnlyPipeSecurity& operator=(const UserOnlyPipeSecurity&) = delete;

  // Null when the descriptor could not be built.
  SECURITY_ATTRIBUTES* attributes() { return m_descriptor != nullptr ? &m_attributes : nullptr; }

 private:
  PSECURITY_DESCRIPTOR m_descriptor = nullptr;
  SECURITY_ATTRIBUTES m_attributes{};
};

constexpr DWORD kPipeBufferBytes = 64 * 1024;

std::string LockPath(const std::string& folder) {
  return folder + "/instance.lock";
}

// The pipe of the instance that holds the lock in `folder`. Pipes share one
// name space for all users, so the name carries the user's identity and the
// folder; its access list, not its name, keeps other users out.
std::wstring PipeName(const std::string& folder) {
  std::string key = NormalisedAbsolutePath(folder);
  // Paths compare case-insensitively here, as the file system does.
  std::transform(key.begin(), key.end(), key.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return L"\\\\.\\pipe\\razirov-" + UserSidText() + L"-" + WideFromUtf8(hex);
}

DWORD MillisecondsUntil(SteadyClock::time_point deadline) {
  if (deadline == SteadyClock::time_point::max()) return INFINITE;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<int64_t>(left, INFINITE - 1));
}

// One read or write on an overlapped pipe, finished or given up by the
// deadline; false when nothing moved.
bool Transfer(HANDLE pipe, bool write, char* data, DWORD size, DWORD& moved,
              SteadyClock::time_point deadline) {
  moved = 0;
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  const BOOL done = write ? ::WriteFile(pipe, data, size, nullptr, &overlapped)
                          : ::ReadFile(pipe, data, size, nullptr, &overlapped);
  if (!done) {
    if (::GetLastError() != ERROR_IO_PENDING) return false;
    if (::WaitForSingleObject(event.get(), MillisecondsUntil(deadline)) != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &overlapped);
    }
  }
  // Waits for a cancelled transfer to end too: its buffer is still in use till then.
  if (!::GetOverlappedResult(pipe, &overlapped, &moved, TRUE)) return false;
  return moved > 0;
}

bool SendAll(HANDLE pipe, const std::string& bytes, SteadyClock::time_point deadline) {
  std::string copy = bytes;
  size_t done = 0;
  while (done < copy.size()) {
    DWORD moved = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(copy.size() - done, 1u << 20));
    if (!Transfer(pipe, true, copy.data() + done, chunk, moved, deadline)) return false;
    done += moved;
  }
  return true;
}

bool ReceiveExactly(HANDLE pipe, size_t count, std::string& out, SteadyClock::time_point deadline) {
  const size_t start = out.size();
  out.resize(start + count);
  size_t done = 0;
  while (done < count) {
    DWORD moved = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 20));
    if (!Transfer(pipe, false, out.data() + start + done, chunk, moved, deadline)) return false;
    done += moved;
  }
  return true;
}

// The sender's end: reads the pipe in large pieces and hands them out as
// asked, so that a long result is not read a few bytes per system call.
class BufferedPipe {
 public:
  explicit BufferedPipe(HANDLE pipe) : m_pipe(pipe) {}

  bool ReceiveExactly(size_t count, std::string& out, SteadyClock::time_point deadline) {
    while (m_buffer.size() - m_offset < count) {
      m_buffer.erase(0, m_offset);
      m_offset = 0;
      const size_t kept = m_buffer.size();
      m_buffer.resize(kept + kPipeBufferBytes);
      DWORD moved = 0;
      const bool read =
          Transfer(m_pipe, false, m_buffer.data() + kept, kPipeBufferBytes, moved, deadline);
      m_buffer.resize(kept + moved);
      if (!read) return false;
    }
    out.append(m_buffer, m_offset, count);
    m_offset += count;
    return true;
  }

 private:
  HANDLE m_pipe;
  std::string m_buffer;
  size_t m_offset = 0;
};

HANDLE PipeOf(const UniqueFd& connection) {
  return connection ? HandleOfDescriptor(connection.get()) : INVALID_HANDLE_VALUE;
}

}  // namespace

// Senders connected and not received yet, at most this many; more wait for
// a free pipe instance, as connections beyond a socket's backlog do.
constexpr size_t kMaxWaitingSenders = 16;

// The pipe instances waiting for senders. A thread of its own keeps a connect
// in flight: the system cancels the I/O a thread started when that thread
// ends, and ReceiveMessage may be called from any thread.
struct InstanceServer::Listening {
  std::wstring name;
  UniqueHandle stop;     // set: the thread ends
  UniqueHandle waiting;  // set while `connected` holds a sender
  UniqueHandle connect;  // the connect in flight has finished
  UniqueHandle firstPipe;
  std::mutex mutex;
  std::deque<UniqueHandle> connected;
  std::thread thread;

  ~Listening() {
    if (stop) ::SetEvent(stop.get());
    if (thread.joinable()) thread.join();
  }

  // A new instance of the pipe; the first must not exist yet: otherwise
  // another program owns the name, and senders would hand it their command
  // lines.
  UniqueHandle CreateInstance(bool first, std::string& error) {
    UserOnlyPipeSecurity security;
    if (security.attributes() == nullptr) {
      error = "Failed to describe who may use the instance pipe: " + ErrorText(LastWin32Error());
      return {};
    }
    // The flag below says the same, but not every system keeps to it.
    if (first && (::WaitNamedPipeW(name.c_str(), 1) || ::GetLastError() != ERROR_FILE_NOT_FOUND)) {
      error = "Another program already listens on the instance pipe.";
      return {};
    }
    const DWORD openMode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    UniqueHandle pipe(::CreateNamedPipeW(
        name.c_str(), openMode,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0, security.attributes()));
    if (!pipe) {
      const int code = LastWin32Error();
      error = code == ERROR_ACCESS_DENIED && first
                  ? "Another program already listens on the instance pipe."
                  : "Failed to create the instance pipe: " + ErrorText(code);
    }
    return pipe;
  }

  bool Start(std::string& error) {
    stop = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    waiting = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    connect = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop || !waiting || !connect) {
      error = "Failed to create the instance pipe's signals: " + ErrorText(LastWin32Error());
      return false;
    }
    firstPipe = CreateInstance(true, error);
    if (!firstPipe) return false;
    try {
      thread = std::thread([this] { Run(); });
    } catch (const std::system_error& failure) {
      error = std::string("Failed to start listening on the instance pipe: ") + failure.what();
      return false;
    }
    return true;
  }

  bool Stopping() const { return ::WaitForSingleObject(stop.get(), 0) == WAIT_OBJECT_0; }

  // Waits until a sender connects to `pipe`; false when stopped or when the
  // sender came and went.
  bool WaitForSender(HANDLE pipe) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = connect.get();
    ::ResetEvent(connect.get());
    if (::ConnectNamedPipe(pipe, &overlapped)) return true;
    const DWORD code = ::GetLastError();
    if (code == ERROR_PIPE_CONNECTED) return true;
    if (code != ERROR_IO_PENDING) return false;
    const HANDLE events[2] = {stop.get(), connect.get()};
    const DWORD woken = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
    DWORD ignored = 0;
    if (woken != WAIT_OBJECT_0 + 1) {
      ::CancelIoEx(pipe, &overlapped);
      // The OVERLAPPED stays in use until the cancelled connect has ended.
      ::GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
      return false;
    }
    return ::GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != FALSE;
  }

  void Run() {
    UniqueHandle pipe = std::move(firstPipe);
    while (!Stopping()) {
      if (!pipe) {
        std::string ignored;
        pipe = CreateInstance(false, ignored);
        if (!pipe) {
          // Out of resources for now; senders wait for an instance meanwhile.
          ::WaitForSingleObject(stop.get(), 1000);
          continue;
        }
      }
      if (!WaitForSender(pipe.get())) {
        pipe.Close();
        continue;
      }
      std::unique_lock lock(mutex);
      while (connected.size() >= kMaxWaitingSenders && !Stopping()) {
        lock.unlock();
        ::WaitForSingleObject(stop.get(), 100);
        lock.lock();
      }
      connected.push_back(std::move(pipe));
      ::SetEvent(waiting.get());
    }
  }

  // Hands over the sender that connected first, if any.
  UniqueHandle TakeConnected() {
    std::lock_guard lock(mutex);
    if (connected.empty()) return {};
    UniqueHandle pipe = std::move(connected.front());
    connected.pop_front();
    if (connected.empty()) ::ResetEvent(waiting.get());
    return pipe;
  }
};

bool InstanceFolder(std::string& folder, std::string& error) {
  std::string base = GetEnvironment("LOCALAPPDATA");
  if (base.empty()) {
    const std::string profile = GetEnvironment("USERPROFILE");
    if (!profile.empty()) base = profile + "/AppData/Local";
  }
  if (base.empty()) {
    error = "The user's local application data folder is not known (LOCALAPPDATA is not set).";
    return false;
  }
  folder = NormalisedAbsolutePath(base + "/razirov");
  int code = 0;
  if (!MakeDirectory(folder, code, CreateAccess::OwnerOnly) && code != kErrorExists) {
    error = "Failed to create the folder '" + folder + "': " + ErrorText(code);
    return false;
  }
  // Inside the user's profile, which other users cannot enter; a link
  // could lead anywhere, though.
  FileInfo info;
  if (!QueryFileInfo(folder, info, code) || !info.isDirectory || info.isSymlink) {
    error = "The folder '" + folder + "' is not private to this user.";
    return false;
  }
  return true;
}

bool InstanceLock::TryAcquire(const std::string& folder, bool& heldElsewhere, std::string& error) {
  heldElsewhere = false;
  UniqueHandle file(::CreateFileW(WidePath(LockPath(folder)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = "Failed to open the instance lock: " + ErrorText(LastWin32Error());
    return false;
  }
  // Held by this handle until it is closed, which the system does when the
  // process ends however it ends.
  OVERLAPPED whole{};
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &whole)) {
    const int code = LastWin32Error();
    heldElsewhere = code == ERROR_LOCK_VIOLATION;
    error = heldElsewhere ? "Another instance is running." : ErrorText(code);
    return false;
  }
  const int fd = DescriptorForHandle(file.Release());
  if (fd < 0) {
    error = "Failed to keep the instance lock.";
    return false;
  }
  m_fd = UniqueFd(fd);
  return true;
}

bool IsInstanceRunning(const std::string& folder) {
  UniqueHandle file(::CreateFileW(WidePath(LockPath(folder)).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  OVERLAPPED whole{};
  if (::LockFileEx(file.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    ::UnlockFileEx(file.get(), 0, 1, 0, &whole);
    return false;  // nobody holds it
  }
  return ::GetLastError() == ERROR_LOCK_VIOLATION;
}

bool PeerIsSameUser(int socketFd) {
  ULONG processId = 0;
  return ::GetNamedPipeClientProcessId(HandleOfDescriptor(socketFd), &processId) &&
         ProcessRunsAsCurrentUser(processId);
}

bool InstanceServer::Listen(const std::string& folder, std::string& error) {
  Close();
  auto listening = std::make_shared<Listening>();
  listening->name = PipeName(folder);
  if (!listening->Start(error)) return false;
  m_path = Utf8FromWide(listening->name);
  m_listening = std::move(listening);
  return true;
}

void InstanceServer::Close() {
  // Senders connected but not received yet see their pipe break: nothing
  // was taken.
  m_listening.reset();
}

bool InstanceServer::WaitForConnection(int timeoutMs) {
  if (!m_listening) return false;
  return ::WaitForSingleObject(m_listening->waiting.get(),
                               timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) ==
         WAIT_OBJECT_0;
}

bool InstanceServer::ReceiveMessage(PendingInstanceMessage& pending, std::string& error) {
  UniqueHandle taken = m_listening ? m_listening->TakeConnected() : UniqueHandle();
  if (!taken) {
    error = "No pending connection.";
    return false;
  }
  const int fd = DescriptorForHandle(taken.Release());
  if (fd < 0) {
    error = "No pending connection.";
    return false;
  }
  UniqueFd connection(fd);
  if (!PeerIsSameUser(connection.get())) {
    error = "Refused a command line from another user.";
    return false;
  }
  const HANDLE pipe = PipeOf(connection);
  const auto deadline = SteadyClock::now() + std::chrono::seconds(1);
  std::string bytes;
  if (!ReceiveExactly(pipe, 4, bytes, deadline)) {
    error = "A forwarded command line was incomplete.";
    return false;
  }
  size_t offset = 0;
  uint32_t length = 0;
  ReadNumber(bytes, offset, length);
  bytes.clear();
  InstanceMessage message;
  if (length > kMaxMessageBytes || !ReceiveExactly(pipe, length, bytes, deadline) ||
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
  if (!pending.connection) return false;
  const HANDLE pipe = PipeOf(pending.connection);
  // A sender that gave up waiting has said so, or has gone; it carries the
  // command out itself, so the instance must not.
  bool withdrawn = false;
  DWORD available = 0;
  if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
    withdrawn = true;
  } else if (available > 0) {
    std::string withdrawal;
    withdrawn =
        !ReceiveExactly(pipe, 1, withdrawal, SteadyClock::now() + std::chrono::seconds(1)) ||
        withdrawal[0] == kWithdrawn;
  }
  const bool taken = accept && !withdrawn;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(1);
  const bool told = SendAll(pipe, std::string(1, taken ? kAccepted : kRefused), deadline);
  if (!(taken && told && pending.message.waitForResult)) pending.connection.Close();
  return taken && told;
}

bool SendInstanceCommandResult(UniqueFd& connection, const InstanceCommandResult& result) {
  if (!connection) return false;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kResultSendMs);
  const HANDLE pipe = PipeOf(connection);
  const bool sent = SendAll(pipe, EncodeInstanceCommandResult(result), deadline);
  // Every write has reached the pipe's buffer, which stays readable for the
  // sender after this end is closed (unlike after a disconnect).
  connection.Close();
  return sent;
}

namespace {

enum class Connection { Open, NoInstance, Busy, Failed };

// Opens the instance's pipe, waiting while every instance of it is busy.
Connection OpenPipe(const std::wstring& name, SteadyClock::time_point deadline,
                    UniqueHandle& pipe) {
  while (true) {
    // Identification only: a program listening in the instance's place
    // cannot act as this user.
    pipe = UniqueHandle(::CreateFileW(
        name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) return Connection::Open;
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Connection::NoInstance;
    if (code != ERROR_PIPE_BUSY) return Connection::Failed;
    const DWORD left = MillisecondsUntil(deadline);
    if (left == 0) return Connection::Busy;
    if (!::WaitNamedPipeW(name.c_str(), std::min<DWORD>(left, 1000)) &&
        ::GetLastError() == ERROR_FILE_NOT_FOUND) {
      return Connection::NoInstance;
    }
  }
}

}  // namespace

ForwardResult SendToRunningInstance(const std::string& folder, const InstanceMessage& message,
                                    int timeoutMs, InstanceCommandResult* result) {
  if (message.waitForResult && result == nullptr) return ForwardResult::Failed;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  UniqueHandle pipe;
  switch (OpenPipe(PipeName(folder), deadline, pipe)) {
    case Connection::Open:
      break;
    case Connection::NoInstance:
      return ForwardResult::NoInstance;
    case Connection::Busy:
      // There, but never free in time to take it.
      return ForwardResult::NotAccepted;
    case Connection::Failed:
      return ForwardResult::Failed;
  }
  // The pipe's name is open to anyone to create; only this user's instance
  // may be handed the command line.
  ULONG serverId = 0;
  if (!::GetNamedPipeServerProcessId(pipe.get(), &serverId) ||
      !ProcessRunsAsCurrentUser(serverId)) {
    return ForwardResult::Failed;
  }
  // A message not sent whole is never carried out: the instance cannot decode it.
  if (!SendAll(pipe.get(), instance_wire::MessageFrame(message), deadline)) {
    return ForwardResult::Failed;
  }
  BufferedPipe incoming(pipe.get());
  std::string answer;
  if (!incoming.ReceiveExactly(1, answer, deadline)) {
    // No answer in time: withdraw, then take whatever answer was already on
    // its way. The instance checks for the withdrawal before it accepts.
    const auto grace = SteadyClock::now() + std::chrono::milliseconds(kWithdrawAnswerMs);
    answer.clear();
    if (!SendAll(pipe.get(), std::string(1, kWithdrawn), grace) ||
        !incoming.ReceiveExactly(1, answer, grace)) {
      return ForwardResult::NotAccepted;
    }
  }
  if (answer[0] != kAccepted) return ForwardResult::NotAccepted;
  if (!message.waitForResult) return ForwardResult::Delivered;
  *result = InstanceCommandResult{};
  const bool received = instance_wire::ReadCommandResult(
      [&incoming](size_t count, std::string& out) {
        return incoming.ReceiveExactly(count, out, SteadyClock::time_point::max());
      },
      *result);
  return received ? ForwardResult::Delivered : ForwardResult::Interrupted;
}

}  // namespace razirov
