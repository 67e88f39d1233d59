#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace razirov {

// What a second start hands to the running instance.
struct InstanceMessage {
  std::vector<std::string> arguments;  // the second process's argument list, program first
  bool activate = false;               // bring the running instance's window to the front
  // The sender waits until the command has been carried out and prints its
  // result (a silent command: scripts rely on its exit code and output).
  bool waitForResult = false;
};

// One line a command printed: a result line (standard output) or a log line
// (standard error).
struct CommandOutputLine {
  bool toStandardError = false;
  std::string text;

  bool operator==(const CommandOutputLine&) const = default;
};

// What a command carried out by the running instance printed, and how it ended.
struct InstanceCommandResult {
  std::vector<CommandOutputLine> lines;
  int exitCode = 0;
};

inline constexpr uint32_t kInstanceMessageMagic = 0x54574B43;

// The user-private folder that holds the single-instance lock and socket:
// $XDG_RUNTIME_DIR/razirov, else /tmp/razirov-<uid>. Created with mode 0700;
// refused when it exists but belongs to another user or others may enter it.
// On Windows: %LOCALAPPDATA%\razirov, created with an access list for the
// user alone (the channel itself is a named pipe, see InstanceServer).
bool InstanceFolder(std::string& folder, std::string& error);

// The lock that makes one desktop instance per user. Held until destroyed.
class InstanceLock {
 public:
  // False when another process holds it (`heldElsewhere`) or it cannot be made.
  bool TryAcquire(const std::string& folder, bool& heldElsewhere, std::string& error);
  bool held() const { return static_cast<bool>(m_fd); }

 private:
  UniqueFd m_fd;
};

// True when a desktop instance holds the lock in `folder` right now.
bool IsInstanceRunning(const std::string& folder);

// A command line received by the running instance and not yet answered. The
// sender counts it as carried out only once the instance has accepted it.
struct PendingInstanceMessage {
  InstanceMessage message;
  UniqueFd connection;
};

// The running instance's end of the channel: a Unix socket that accepts only
// peers of the same user id. The socket file goes when the server is closed.
// On Windows: a named pipe of this user and folder that only this user may
// open, created first by the instance (so no other program can listen in its
// place) and refusing remote clients.
class InstanceServer {
 public:
  InstanceServer() = default;
  ~InstanceServer() { Close(); }
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  bool Listen(const std::string& folder, std::string& error);
  // Stops listening: connections not taken yet are dropped, so their senders
  // learn that nothing was carried out.
  void Close();
  // The listening descriptor, to watch for readability (a QSocketNotifier).
  // -1 on Windows, where a pipe has no descriptor to watch: wait with
  // WaitForConnection (or ask ReceiveMessage from a timer) instead.
  int fd() const { return m_fd.get(); }
  // Waits up to `timeoutMs` until a connection is pending; false on timeout.
  bool WaitForConnection(int timeoutMs);
  // Takes one pending connection and reads its message (waiting at most a
  // second for it), without answering yet. False, with the reason, for a peer
  // of another user, a malformed message or no pending connection.
  bool ReceiveMessage(PendingInstanceMessage& pending, std::string& error);
  // ReceiveMessage and AnswerInstanceMessage(accept = true) in one.
  bool AcceptMessage(InstanceMessage& message, std::string& error);

 private:
  UniqueFd m_fd;
  std::string m_path;
#ifdef _WIN32
  // The pipe instance waiting for the next sender (instance_channel_win32.cpp).
  struct Listening;
  std::shared_ptr<Listening> m_listening;
#endif
};

// Answers a received message. With `accept`, true when the sender was told
// that the instance takes it, which then must carry it out; false when it was
// refused, the sender withdrew it (it waited too long) or has gone. The
// connection of a taken message whose sender waits for the result stays open
// for SendInstanceCommandResult; any other is closed.
bool AnswerInstanceMessage(PendingInstanceMessage& pending, bool accept);

// Sends the result of a carried-out command to its waiting sender and closes
// the connection. Lines beyond the channel's size limits are cut, and the
// sender is told so. Never blocks for long: a sender that does not read is
// given up (it then carries the command out itself). False when the sender
// did not get the result.
bool SendInstanceCommandResult(UniqueFd& connection, const InstanceCommandResult& result);

enum class ForwardResult {
  Delivered,    // the instance took the message (and, when waited for, reported its result)
  NoInstance,   // nobody listens
  NotAccepted,  // refused or withdrawn: the instance does not carry it out
  Interrupted,  // taken, but the instance ended before it reported the result
  Failed,
};

// Sends `message` to the instance listening in `folder` and waits at most
// `timeoutMs` for it to be accepted. Without an answer by then the message is
// withdrawn, so that the instance never carries out what the sender goes on to
// do itself: Delivered only when the instance accepted it. A message with
// `waitForResult` then waits, as long as the instance lives, for the command's
// result, which fills `result` (which must then be given).
ForwardResult SendToRunningInstance(const std::string& folder, const InstanceMessage& message,
                                    int timeoutMs, InstanceCommandResult* result = nullptr);

// Encoding of a command result on the wire: one frame per line (kind 'O' or
// 'E', its length, its bytes), then 'C' and the exit code. Lines beyond
// kMaxResultLineBytes are cut and lines beyond kMaxResultBytes in all are left
// out, with a line that says so.
inline constexpr size_t kMaxResultLineBytes = 64 * 1024;
inline constexpr size_t kMaxResultBytes = 1024 * 1024;
std::string EncodeInstanceCommandResult(const InstanceCommandResult& result);

// Encoding of a message on the wire: magic, flags (1 activate, 2 wait for the
// result), argument count,
// then each argument's length and bytes (little-endian 32-bit numbers).
std::string EncodeInstanceMessage(const InstanceMessage& message);
// False for a wrong magic, implausible sizes or a truncated message.
bool DecodeInstanceMessage(const std::string& bytes, InstanceMessage& message);

// True when the peer of a connected Unix socket (on Windows: the client of a
// connected pipe) runs as this process's user.
bool PeerIsSameUser(int socketFd);

}  // namespace razirov
