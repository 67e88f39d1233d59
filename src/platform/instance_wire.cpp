/*
 * Turns instance messages and command results into byte frames and back. Every number is four
 * little-endian bytes, written by AppendNumber and read by ReadNumber. A message body is magic,
 * flags, argument count, then each argument as length plus bytes, and MessageFrame puts the body's
 * length in front. A command result is a run of one-byte tagged frames, and the exit-code frame is
 * the one that ends it.
 */
#include "platform/instance_wire.h"

#include <utility>

namespace razirov {

namespace instance_wire {
namespace {

// The frames of a command result.
constexpr char kOutputLine = 'O';
constexpr char kErrorLine = 'E';
constexpr char kExitCode = 'C';
constexpr uint32_t kActivateFlag = 1;
constexpr uint32_t kWaitForResultFlag = 2;

}  // namespace

// Least significant byte first: 0x01020304 becomes the bytes 04 03 02 01, and ReadNumber rebuilds
// it in that order.
void AppendNumber(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// When fewer than four bytes remain, it fails without moving offset or touching value, so callers
// can chain reads and stop at the first short one.
bool ReadNumber(const std::string& bytes, size_t& offset, uint32_t& value) {
  if (offset + 4 > bytes.size()) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    // The unsigned char cast keeps bytes of 0x80 and above from sign-extending into the upper
    // bits.
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  offset += 4;
  return true;
}

std::string MessageFrame(const InstanceMessage& message) {
  const std::string body = EncodeInstanceMessage(message);
  std::string frame;
  AppendNumber(frame, static_cast<uint32_t>(body.size()));
  frame += body;
  return frame;
}

bool ReadCommandResult(const std::function<bool(size_t count, std::string& out)>& receiveExactly,
                       InstanceCommandResult& result) {
  size_t total = 0;
  while (true) {
    std::string header;
    // Each frame starts with a tag byte and a four-byte number: a text length for line frames, or
    // the code itself for the exit frame.
    if (!receiveExactly(5, header)) return false;
    size_t offset = 1;
    uint32_t value = 0;
    // This cannot fail, because the header always holds five bytes and the number starts at offset
    // 1.
    ReadNumber(header, offset, value);
    if (header[0] == kExitCode) {
      // A negative code such as -1 travels as 0xFFFFFFFF, and this cast turns it back.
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
    if (!receiveExactly(value, line.text)) return false;
    result.lines.push_back(std::move(line));
  }
}

}  // namespace instance_wire

using instance_wire::AppendNumber;
using instance_wire::ReadNumber;

std::string EncodeInstanceMessage(const InstanceMessage& message) {
  std::string out;
  AppendNumber(out, kInstanceMessageMagic);
  AppendNumber(out, (message.activate ? instance_wire::kActivateFlag : 0) |
                        (message.waitForResult ? instance_wire::kWaitForResultFlag : 0));
  AppendNumber(out, static_cast<uint32_t>(message.arguments.size()));
  for (const std::string& argument : message.arguments) {
    AppendNumber(out, static_cast<uint32_t>(argument.size()));
    out += argument;
  }
  return out;
}

bool DecodeInstanceMessage(const std::string& bytes, InstanceMessage& message) {
  using instance_wire::kActivateFlag;
  using instance_wire::kWaitForResultFlag;
  size_t offset = 0;
  uint32_t magic = 0;
  uint32_t flags = 0;
  uint32_t count = 0;
  // A wrong magic, an unknown flag bit or too many arguments rejects the message before anything
  // is allocated.
  if (!ReadNumber(bytes, offset, magic) || magic != kInstanceMessageMagic ||
      !ReadNumber(bytes, offset, flags) || (flags & ~(kActivateFlag | kWaitForResultFlag)) != 0 ||
      !ReadNumber(bytes, offset, count) || count > instance_wire::kMaxArguments) {
    return false;
  }
  InstanceMessage decoded;
  decoded.activate = (flags & kActivateFlag) != 0;
  decoded.waitForResult = (flags & kWaitForResultFlag) != 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    // ReadNumber has just ensured offset <= size, so the subtraction cannot wrap, and comparing
    // this way avoids overflowing offset + length.
    if (!ReadNumber(bytes, offset, length) || length > bytes.size() - offset) return false;
    decoded.arguments.push_back(bytes.substr(offset, length));
    offset += length;
  }
  if (offset != bytes.size()) return false;
  // The caller's message is replaced only on full success, so a failure leaves it as it was.
  message = std::move(decoded);
  return true;
}

std::string EncodeInstanceCommandResult(const InstanceCommandResult& result) {
  using instance_wire::kErrorLine;
  std::string out;
  size_t total = 0;
  for (const CommandOutputLine& line : result.lines) {
    // Each line is cut to kMaxResultLineBytes before the running total is checked. For example,
    // with a total cap of 10, lines of 6 and 5 bytes send the first line and then the notice in
    // place of the second.
    std::string text = line.text.substr(0, kMaxResultLineBytes);
    if (total + text.size() > kMaxResultBytes) {
      text = "(further lines were left out)";
      out += kErrorLine;
      AppendNumber(out, static_cast<uint32_t>(text.size()));
      out += text;
      break;
    }
    total += text.size();
    out += line.toStandardError ? kErrorLine : instance_wire::kOutputLine;
    AppendNumber(out, static_cast<uint32_t>(text.size()));
    out += text;
  }
  // The exit-code frame always comes last, and it is what tells ReadCommandResult that the result
  // is complete.
  out += instance_wire::kExitCode;
  AppendNumber(out, static_cast<uint32_t>(result.exitCode));
  return out;
}

}  // namespace razirov
