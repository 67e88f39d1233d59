#pragma once

#include "automation/result_sink.h"

namespace razirov {

// The result kinds a window posts to itself from its own background work,
// apart from the engine's kinds (automation/result_sink.h), which the main
// window dispatches. They keep the numbers of the window messages they stand
// for; two windows may share a number, since each receives only its own.
namespace window_result {
inline constexpr auto kRestoreCountReady = static_cast<TaskResultKind>(0x8013);
inline constexpr auto kRestoreAllProgress = static_cast<TaskResultKind>(0x8014);
inline constexpr auto kRestoreAllDone = static_cast<TaskResultKind>(0x8015);
inline constexpr auto kRestoreSelectionProgress = static_cast<TaskResultKind>(0x8016);
inline constexpr auto kRestoreSelectionDone = static_cast<TaskResultKind>(0x8017);
inline constexpr auto kFileTrackReady = static_cast<TaskResultKind>(0x8000 + 22);
inline constexpr auto kSourceComparisonReady = static_cast<TaskResultKind>(0x8000 + 23);
inline constexpr auto kFolderTreeBuilt = static_cast<TaskResultKind>(0x8000 + 24);
inline constexpr auto kFileListRowsBuilt = static_cast<TaskResultKind>(0x8000 + 25);
inline constexpr auto kExportDone = static_cast<TaskResultKind>(0x8000 + 30);
}  // namespace window_result

}  // namespace razirov
