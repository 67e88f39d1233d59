#pragma once

// The instance channel's byte protocol, shared by every platform's transport.
// Only the channel's implementations include this.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/instance_channel.h"

namespace razirov::instance_wire {

inline constexpr uint32_t kMaxArguments = 4096;
inline constexpr uint32_t kMaxMessageBytes = 4 << 20;

// The one-byte answers and the sender's withdrawal.
inline constexpr char kAccepted = 'K';
inline constexpr char kRefused = 'N';
inline constexpr char kWithdrawn = 'X';

// How long the instance tries to hand a result to a sender that does not read.
inline constexpr int kResultSendMs = 1000;
// After withdrawing, how long the sender waits for an answer already on its way.
inline constexpr int kWithdrawAnswerMs = 2000;

void AppendNumber(std::string& out, uint32_t value);
bool ReadNumber(const std::string& bytes, size_t& offset, uint32_t& value);

// A message as it is sent: its length, then its encoding.
std::string MessageFrame(const InstanceMessage& message);

// Reads a command result as the instance sends it; `receiveExactly` appends
// the given number of bytes to its string or fails. False when the
// connection ends before the exit code or a frame breaks the size limits.
bool ReadCommandResult(const std::function<bool(size_t count, std::string& out)>& receiveExactly,
                       InstanceCommandResult& result);

}  // namespace razirov::instance_wire
