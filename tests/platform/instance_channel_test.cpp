/*
 * Tests the single-instance channel end to end: encoding and decoding of InstanceMessage, finding
 * the per-user instance folder, the lock that marks a running instance, and the server that
 * receives messages sent by SendToRunningInstance. Each test uses PrivateRuntime to point the
 * runtime variable at a private temporary folder, so InstanceFolder resolves inside it. The
 * instance side runs on a separate thread while the test thread acts as the sender, and threads
 * are joined before results are compared. The later tests cover the handshake in which a message
 * counts as delivered only once the instance answers it, and the optional command result that can
 * follow.
 */
#include "platform/instance_channel.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <functional>
#include <thread>

#include "platform/file_system.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

using test::ScopedEnv;
using test::TempFolder;

#ifdef _WIN32
// InstanceFolder takes its base folder from this environment variable; the lock-server test
// expects the instance folder to be the razirov folder under that base.
constexpr const char* kRuntimeVariable = "LOCALAPPDATA";
#else
constexpr const char* kRuntimeVariable = "XDG_RUNTIME_DIR";
#endif

// Points InstanceFolder at a fresh folder private to this user.
class PrivateRuntime {
 public:
  // m_folder is declared before m_env, so it is built first and its path exists when ScopedEnv
  // sets the variable. Members are destroyed in reverse order, so the variable is restored before
  // the folder goes. The chmod to 0700 leaves the folder open only to its owner; the last test
  // shows that InstanceFolder refuses a folder open to others.
  PrivateRuntime() : m_env(kRuntimeVariable, m_folder.path()) {
#ifndef _WIN32
    ::chmod(m_folder.path().c_str(), 0700);
#endif
  }
  // Joins a relative path onto the temporary folder so tests can name the instance folder they
  // expect.
  std::string operator/(std::string_view relative) const {
    return m_folder / relative;
  }

 private:
  TempFolder m_folder;
  ScopedEnv m_env;
};

// Round-trips a message with an empty argument, quotes and non-ASCII bytes, then checks that
// damaging the encoding in several ways makes decoding fail.
TEST(InstanceChannel, MessagesRoundTripAndMalformedOnesAreRefused) {
  InstanceMessage message;
  message.arguments = {"/usr/bin/razirov", "/snapshot", "", "a \"quoted\" \xC3\xA9"};
  message.activate = true;
  const std::string bytes = EncodeInstanceMessage(message);
  InstanceMessage decoded;
  ASSERT_TRUE(DecodeInstanceMessage(bytes, decoded));
  EXPECT_EQ(decoded.arguments, message.arguments);
  EXPECT_TRUE(decoded.activate);

  std::string wrongMagic = bytes;
  // Flipping the lowest bit of the first byte is enough for the decoder to refuse the data.
  wrongMagic[0] ^= 1;
  EXPECT_FALSE(DecodeInstanceMessage(wrongMagic, decoded));
  // Neither a message one byte short nor one with an extra byte appended is accepted, so the input
  // must match the encoding exactly in length.
  EXPECT_FALSE(DecodeInstanceMessage(bytes.substr(0, bytes.size() - 1), decoded));
  EXPECT_FALSE(DecodeInstanceMessage(bytes + "x", decoded));
  // Keeps the first twelve bytes and appends four more that the decoder must refuse.
  std::string hugeLength = bytes.substr(0, 12) + std::string("\xFF\xFF\xFF\x7F", 4);
  EXPECT_FALSE(DecodeInstanceMessage(hugeLength, decoded));
}

// Walks the whole forwarding path. At first there is no instance. Then a lock is held and a server
// listens, and one forwarded message is received.
TEST(InstanceChannel, LockServerAndForwarding) {
  PrivateRuntime runtime;
  std::string folder;
  std::string error;
  ASSERT_TRUE(InstanceFolder(folder, error)) << error;
  // Both sides go through AbsolutePath, so the check does not depend on how InstanceFolder spells
  // the path.
  EXPECT_EQ(AbsolutePath(folder), AbsolutePath(runtime / "razirov"));

  InstanceMessage message;
  message.arguments = {"razirov", "/open", "/p/a.vav.json"};
  // Before any lock or server exists, the folder reads as not running, and a send with a timeout
  // of 500 reports NoInstance.
  EXPECT_FALSE(IsInstanceRunning(folder));
  EXPECT_EQ(SendToRunningInstance(folder, message, 500), ForwardResult::NoInstance);

  InstanceLock lock;
  bool heldElsewhere = false;
  // The folder is fresh, so acquiring the lock must succeed. heldElsewhere is only an out
  // parameter here.
  ASSERT_TRUE(lock.TryAcquire(folder, heldElsewhere, error)) << error;
  InstanceServer server;
  ASSERT_TRUE(server.Listen(folder, error)) << error;
  // Another process sees the lock as held (a second descriptor acts like one).
  std::thread probe([&] { EXPECT_TRUE(IsInstanceRunning(folder)); });
  // The probe is joined at once, so its check finishes before the receiver thread starts.
  probe.join();

  InstanceMessage received;
  // The receiver runs on its own thread because SendToRunningInstance below waits for the instance
  // side, up to its timeout of 2000.
  std::thread receiver([&] {
#ifdef _WIN32
    // A pipe has no descriptor to watch.
    EXPECT_EQ(server.fd(), -1);
    ASSERT_TRUE(server.WaitForConnection(2000));
#else
    // What the desktop watches with a socket notifier.
    pollfd item{server.fd(), POLLIN, 0};
    // poll returns the number of ready descriptors. Exactly 1 means the listening descriptor
    // became readable within 2000 ms.
    ASSERT_EQ(::poll(&item, 1, 2000), 1);
#endif
    std::string acceptError;
    // AcceptMessage alone is enough for the send to report Delivered. ReceiveMessage, used in
    // later tests, instead returns a pending message that still has to be answered.
    EXPECT_TRUE(server.AcceptMessage(received, acceptError)) << acceptError;
  });
  EXPECT_EQ(SendToRunningInstance(folder, message, 2000), ForwardResult::Delivered);
  receiver.join();
  EXPECT_EQ(received.arguments, message.arguments);
  // activate was never set on the sent message, and it arrives false.
  EXPECT_FALSE(received.activate);
}

// Covers three outcomes: the instance refuses the message, the instance answers too late, or the
// server closes while a sender waits.
TEST(InstanceChannel, AMessageIsCarriedOutOnlyWhenTheSenderLearnsItWasTaken) {
  PrivateRuntime runtime;
  std::string folder;
  std::string error;
  ASSERT_TRUE(InstanceFolder(folder, error)) << error;
  InstanceServer server;
  ASSERT_TRUE(server.Listen(folder, error)) << error;
  const InstanceMessage message{{"razirov", "/silent", "/snapshot", "/p/a.vav.json"}, false};

  // Waits up to 5000 for a connection and returns the message unanswered, so the caller decides
  // whether to take it.
  auto receive = [&server] {
    PendingInstanceMessage pending;
    EXPECT_TRUE(server.WaitForConnection(5000));
    std::string receiveError;
    EXPECT_TRUE(server.ReceiveMessage(pending, receiveError)) << receiveError;
    return pending;
  };

  // Refused by the instance (it is ending): the sender knows.
  std::thread refusing([&] {
    PendingInstanceMessage pending = receive();
    // Answering false refuses the message, and the call itself returns false. The sender then gets
    // NotAccepted.
    EXPECT_FALSE(AnswerInstanceMessage(pending, false));
  });
  EXPECT_EQ(SendToRunningInstance(folder, message, 5000), ForwardResult::NotAccepted);
  refusing.join();

  // Not answered in time: the sender withdraws it, and an answer that comes
  // later must not take it any more.
  EXPECT_EQ(SendToRunningInstance(folder, message, 100), ForwardResult::NotAccepted);
  PendingInstanceMessage late = receive();
  EXPECT_EQ(late.message.arguments, message.arguments);
  // Answering true after the sender has withdrawn must return false, so the message is not carried
  // out by both sides.
  EXPECT_FALSE(AnswerInstanceMessage(late, true));

  // Closed with a sender waiting: nothing was taken, and the socket is gone.
  ForwardResult waiting = ForwardResult::Delivered;
  std::thread sender([&] { waiting = SendToRunningInstance(folder, message, 5000); });
  // The sleep gives the sender time to connect before Close. Only Delivered is ruled out, because
  // the exact result depends on timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Close();
  sender.join();
  EXPECT_NE(waiting, ForwardResult::Delivered);
  // After Close, a new send finds nothing to connect to and reports NoInstance.
  EXPECT_EQ(SendToRunningInstance(folder, message, 100), ForwardResult::NoInstance);
}

// With waitForResult set, the sender stays connected after its message is taken. It then gets
// either the result lines and the exit code, or Interrupted if the connection closes first.
TEST(InstanceChannel, ASenderWaitingForTheResultGetsItOrLearnsTheInstanceEnded) {
  PrivateRuntime runtime;
  std::string folder;
  std::string error;
  ASSERT_TRUE(InstanceFolder(folder, error)) << error;
  InstanceServer server;
  ASSERT_TRUE(server.Listen(folder, error)) << error;
  InstanceMessage message{{"razirov", "/silent", "/snapshot", "/p/a.vav.json"}, false};
  message.waitForResult = true;

  // The instance takes it and answers later; `finish` decides how.
  auto instance = [&](const std::function<void(PendingInstanceMessage&)>& finish) {
    return std::thread([&server, finish] {
      ASSERT_TRUE(server.WaitForConnection(5000));
      PendingInstanceMessage pending;
      std::string receiveError;
      ASSERT_TRUE(server.ReceiveMessage(pending, receiveError)) << receiveError;
      EXPECT_TRUE(pending.message.waitForResult);
      // The message is taken before finish runs, so the sender already knows it was accepted when
      // the result or the close arrives.
      ASSERT_TRUE(AnswerInstanceMessage(pending, true));
      finish(pending);
    });
  };

  // Three lines with mixed flags, one of them empty, and exit code 3, so both fields of each line
  // and the code are checked across the channel.
  const InstanceCommandResult sent{{{true, "[VAV I 10:00:00.000] Snapshot requested."},
                                    {false, "2026-12-14T01-00-00.000Z"},
                                    {true, ""}},
                                   3};
  std::thread carriedOut = instance([&](PendingInstanceMessage& pending) {
    EXPECT_TRUE(SendInstanceCommandResult(pending.connection, sent));
  });
  InstanceCommandResult received;
  EXPECT_EQ(SendToRunningInstance(folder, message, 5000, &received), ForwardResult::Delivered);
  carriedOut.join();
  EXPECT_EQ(received.lines, sent.lines);
  EXPECT_EQ(received.exitCode, 3);

  // Taken, but the instance let go without a result (it ended): the sender
  // must carry it out itself.
  std::thread ended = instance([](PendingInstanceMessage& pending) { pending.connection.Close(); });
  EXPECT_EQ(SendToRunningInstance(folder, message, 5000, &received), ForwardResult::Interrupted);
  ended.join();
}

// The sender gets the result cut to kMaxResultLineBytes per line and limited in total, with a
// notice as the last line.
TEST(InstanceChannel, CommandResultsStayWithinTheChannelLimits) {
  PrivateRuntime runtime;
  std::string folder;
  std::string error;
  ASSERT_TRUE(InstanceFolder(folder, error)) << error;
  InstanceServer server;
  ASSERT_TRUE(server.Listen(folder, error)) << error;
  InstanceMessage message{{"razirov", "/silent", "/open", "/p/a.vav.json"}, false};
  message.waitForResult = true;

  InstanceCommandResult huge;
  huge.lines.push_back({false, std::string(kMaxResultLineBytes + 10, 'x')});
  for (size_t total = 0; total <= kMaxResultBytes; total += 1000) {
    huge.lines.push_back({true, std::string(1000, 'y')});
  }
  std::thread instance([&] {
    ASSERT_TRUE(server.WaitForConnection(5000));
    PendingInstanceMessage pending;
    std::string receiveError;
    ASSERT_TRUE(server.ReceiveMessage(pending, receiveError)) << receiveError;
    ASSERT_TRUE(AnswerInstanceMessage(pending, true));
    EXPECT_TRUE(SendInstanceCommandResult(pending.connection, huge));
  });
  InstanceCommandResult received;
  EXPECT_EQ(SendToRunningInstance(folder, message, 5000, &received), ForwardResult::Delivered);
  instance.join();
  ASSERT_GT(received.lines.size(), 2u);
  // The long first line arrives at exactly kMaxResultLineBytes: it is cut, not dropped.
  EXPECT_EQ(received.lines.front().text.size(), kMaxResultLineBytes) << "a long line is cut";
  EXPECT_LT(received.lines.size(), huge.lines.size());
  // Dropped lines are replaced by a single notice line at the end, so fewer lines arrive than were
  // sent.
  EXPECT_EQ(received.lines.back().text, "(further lines were left out)");

  // A message with flags the channel does not know is refused.
  std::string unknownFlag = EncodeInstanceMessage(message);
  // Setting the byte at offset 4 to 4 must make the decoder refuse the message.
  unknownFlag[4] = 4;
  InstanceMessage decoded;
  EXPECT_FALSE(DecodeInstanceMessage(unknownFlag, decoded));
}

#ifdef _WIN32
// Windows only: a second server on the same folder fails to listen, and the first server still
// receives the message.
TEST(InstanceChannel, APipeNameAnotherProgramHoldsIsNeverListenedOn) {
  PrivateRuntime runtime;
  std::string folder;
  std::string error;
  ASSERT_TRUE(InstanceFolder(folder, error)) << error;
  InstanceServer first;
  ASSERT_TRUE(first.Listen(folder, error)) << error;
  // Whoever created the name first keeps it: a later server is refused
  // rather than sharing the senders with it.
  InstanceServer second;
  EXPECT_FALSE(second.Listen(folder, error));
  const InstanceMessage message{{"razirov", "/open", "/p/a.vav.json"}, true};
  InstanceMessage received;
  std::thread receiver([&] {
    ASSERT_TRUE(first.WaitForConnection(5000));
    std::string acceptError;
    EXPECT_TRUE(first.AcceptMessage(received, acceptError)) << acceptError;
  });
  EXPECT_EQ(SendToRunningInstance(folder, message, 5000), ForwardResult::Delivered);
  receiver.join();
  EXPECT_EQ(received.arguments, message.arguments);
}
#endif

// The razirov folder already exists with mode 0755, so InstanceFolder must fail and its error must
// give the reason.
TEST(InstanceChannel, FolderOpenToOthersIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "the folder lies in the user's profile, which other users cannot enter; "
                  "Windows has no mode bits to open it";
#else
  TempFolder runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  // mkdir's mode is reduced by the umask, so the chmod that follows sets 0755 exactly.
  ASSERT_EQ(::mkdir((runtime / "razirov").c_str(), 0755), 0);
  ::chmod((runtime / "razirov").c_str(), 0755);
  std::string folder;
  std::string error;
  EXPECT_FALSE(InstanceFolder(folder, error));
  EXPECT_NE(error.find("is not private to this user"), std::string::npos);
#endif
}

}  // namespace
}  // namespace razirov
