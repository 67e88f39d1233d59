#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace razirov {

// Where an icon image comes from: a PNG file in the resources folder beside the
// program, or a PNG compiled into the program (any other value).
inline constexpr int kIconFromResourcesFolder = 1;
inline constexpr int kIconEmbedded = 0;

// The resources folder: `folder` itself when it is absolute or not relative to
// the program, else the program's folder joined with it.
QString ResolveResourcesFolder(const QString& folder, bool relativeToExecutable);

// The file of icon `name` in `resourcesFolder`: the name trimmed, ".png"
// appended when it has no full stop.
QString IconFilePath(const QString& resourcesFolder, const QString& name);

// Decodes icon `name`. A file icon is read from the resources folder and, when
// that file is missing or undecodable, from the images compiled into the
// program; an embedded icon only from the latter. A null image when neither
// decodes.
QImage LoadIconImage(int source, const QString& name, const QString& resourcesFolder);

// The program's own copy of icon `name` (compiled in), or a null image.
QImage EmbeddedIconImage(const QString& name);

// Brightness of a colour as (R 299 + G 587 + B 114) / 1000; dark below 140.
int ColourBrightness(const QColor& colour);

// Inverts red, green and blue of every pixel, keeping alpha: dark line icons
// become light ones for a dark background.
void InvertIconColours(QImage& image);

// `source` scaled to `height` pixels (at least 1) with its aspect ratio kept,
// smoothly, as premultiplied ARGB.
QImage ScaleIconToHeight(const QImage& source, int height);

// The faded look of a disabled icon: each pixel's grey value mixed with
// `tint` (three parts grey, one part tint) and its alpha reduced to 45 %.
QImage FadedIcon(const QImage& source, const QColor& tint);

// The program's icon at every size compiled into it, for the windows and the tray.
QIcon ApplicationIcon();

}  // namespace razirov
