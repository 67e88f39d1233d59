#pragma once

namespace razirov::test {

// True when the Windows tests run under Wine rather than on Windows: a few
// system behaviours Wine does not imitate are skipped there, with the reason.
bool RunningUnderWine();

}  // namespace razirov::test
