// The desktop program as a loadable module: the executable loads it only for a
// desktop start, so command-line runs never pay for loading the windowing libraries.
#include <type_traits>

#include "app/desktop_launch.h"
#include "app/ui/desktop_program.h"

extern "C" int RazirovDesktopMain(const std::vector<std::string>& arguments) {
  return razirov::RunDesktopProgram(arguments);
}

// The executable calls the entry through this type, found by kDesktopEntryName.
static_assert(std::is_same_v<decltype(&RazirovDesktopMain), razirov::DesktopEntry>);
