#pragma once

#include <QColor>

namespace razirov {

// Added and removed lines look the same in the diff text and in its minimap.
inline const QColor kDiffAddedColour(152, 195, 121);
inline const QColor kDiffRemovedColour(224, 108, 117);

}  // namespace razirov
