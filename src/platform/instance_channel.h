#pragma once

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace razirov {

// What a second start hands to the running instance.
struct InstanceMessage {
  std::vector<std::string> arguments;  // the second process's argument list, program first
  bool activate = false;               // bring the running instance's window to the front
};

inline constexpr uint32_t kInstanceMessageMagic = 0x54574B43;

// The user-private folder that holds the single-instance lock and socket:
// $XDG_RUNTIME_DIR/razirov, else /tmp/razirov-<uid>. Created with mode 0700;
// refused when it exists but belongs to another user or others may enter it.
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

// The running instance's end of the channel: a Unix socket that accepts only
// peers of the same user id.
class InstanceServer {
 public:
  bool Listen(const std::string& folder, std::string& error);
  // The listening descriptor, to watch for readability (a QSocketNotifier).
  int fd() const { return m_fd.get(); }
  // Takes one pending connection and reads its message (waiting at most a second
  // for it), then acknowledges it. False, with the reason, for a peer of another
  // user, a malformed message or no pending connection.
  bool AcceptMessage(InstanceMessage& message, std::string& error);

 private:
  UniqueFd m_fd;
  std::string m_path;
};

enum class ForwardResult { Delivered, NoInstance, Failed };

// Sends `message` to the instance listening in `folder`, then waits at most
// `timeoutMs` for its acknowledgement. A message sent whole counts as delivered
// even without an acknowledgement, so it is never sent (and carried out) twice.
ForwardResult SendToRunningInstance(const std::string& folder, const InstanceMessage& message,
                                    int timeoutMs);

// Encoding of a message on the wire: magic, activate flag, argument count,
// then each argument's length and bytes (little-endian 32-bit numbers).
std::string EncodeInstanceMessage(const InstanceMessage& message);
// False for a wrong magic, implausible sizes or a truncated message.
bool DecodeInstanceMessage(const std::string& bytes, InstanceMessage& message);

// True when the peer of a connected Unix socket runs as this process's user.
bool PeerIsSameUser(int socketFd);

}  // namespace razirov
