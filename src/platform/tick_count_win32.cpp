/*
 * MillisecondTick keeps only the low 32 bits of the 64-bit millisecond count since boot.
 */
#include "platform/tick_count.h"

#include "platform/support_win32.h"

namespace razirov {

uint32_t MillisecondTick() {
  return static_cast<uint32_t>(::GetTickCount64());
}

}  // namespace razirov
