#pragma once

namespace razirov {

// Every command id of the program: the menus, the accelerators, the tray menu,
// the toolbars and the context menus of the views, which offer the main
// window's commands by these ids. No window keeps a copy of a number.
namespace command {
inline constexpr int kNewBackup = 32771;
inline constexpr int kImportDefinition = 32772;
inline constexpr int kBackupProperties = 32775;
inline constexpr int kCreateSnapshot = 32776;
inline constexpr int kRestoreAll = 32790;
inline constexpr int kRestoreSelected = 32791;
inline constexpr int kEditPlan = 32792;
inline constexpr int kRemovePlan = 32793;
inline constexpr int kRenameSnapshot = 32794;
inline constexpr int kVerifyRepository = 32795;
inline constexpr int kCompactRepository = 32796;
inline constexpr int kOffsiteCopyNow = 32841;
inline constexpr int kRemoveSnapshot = 32798;
inline constexpr int kSnapshotDetails = 32800;
inline constexpr int kAiDebounceSettings = 32801;
inline constexpr int kUserGuide = 32806;
inline constexpr int kStartWithWindows = 32810;
inline constexpr int kNotifyEverySnapshot = 32835;
// The open plan's schedule; the plan manager's Schedule button too.
inline constexpr int kEditSchedule = 32797;
inline constexpr int kStartSchedule = 32821;
inline constexpr int kPauseSchedule = 32822;
inline constexpr int kStopSchedule = 32823;
// The plan manager's own Help button.
inline constexpr int kPlanManagerHelp = 32805;
inline constexpr int kPrintSetup = 57606;
inline constexpr int kPrint = 57607;
inline constexpr int kPrintPreview = 57609;
inline constexpr int kCopy = 57634;
inline constexpr int kCut = 57635;
inline constexpr int kPaste = 57637;
inline constexpr int kUndo = 57643;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
inline constexpr int kStatusBar = 59393;
inline constexpr int kNextPane = 57680;
inline constexpr int kPreviousPane = 57681;

// Snapshot browser: the file list's menu, the timeline's toolbar, the diff window.
inline constexpr int kExportItem = 32777;
inline constexpr int kDiffWithCurrent = 32789;
inline constexpr int kDiffWithPrevious = 32802;
inline constexpr int kSaveDiff = 32809;
inline constexpr int kOpenContainingFolder = 32840;
inline constexpr int kShowDeletedItems = 59648;
inline constexpr int kChangesSincePrevious = 59649;
inline constexpr int kChangesAgainstSource = 59650;

// The timeline's toolbar and context menu.
inline constexpr int kFullRange = 32783;
inline constexpr int kPreviousSnapshot = 32784;
inline constexpr int kNextSnapshot = 32785;
inline constexpr int kLastSnapshot = 32786;
inline constexpr int kFirstSnapshot = 32787;
inline constexpr int kChangeView = 32788;
inline constexpr int kOpenSnapshotFolder = 32799;
inline constexpr int kTimelineHelp = 32804;
inline constexpr int kSquashSnapshots = 32807;
inline constexpr int kCombineSnapshots = 32808;

inline constexpr int kTrayOpen = 36865;
inline constexpr int kTraySnapshot = 36866;
inline constexpr int kTrayExit = 36867;
}  // namespace command

}  // namespace razirov
