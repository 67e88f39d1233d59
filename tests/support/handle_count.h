#pragma once

#include <cstddef>

namespace razirov::test {

// Windows only: the number of kernel handles this process holds, for tests
// that check nothing is left open.
size_t ProcessHandleCount();

}  // namespace razirov::test
