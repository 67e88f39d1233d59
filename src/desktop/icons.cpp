/*
 * Finds, decodes and reshapes the images used as toolbar icons, and assembles the program's own
 * icon. Icon names are trimmed and given a .png suffix, then looked up either in a folder resolved
 * against the executable's folder or among the compiled-in images under :/resources/, and
 * LoadIconImage falls back from the first to the second. The remaining helpers work on decoded
 * images: brightness testing, inversion for dark backgrounds, scaling to a height and the faded
 * disabled look.
 */
#include "desktop/icons.h"

#include <QDir>
#include <QFileInfo>

#include "platform/executable_path.h"

namespace razirov {

namespace {

QString ExecutableFolder() {
  const QString program = QString::fromStdString(ExecutablePath());
  // An empty executable path falls back to the current folder, so a relative resources folder
  // still resolves to something.
  return program.isEmpty() ? QStringLiteral(".") : QFileInfo(program).absolutePath();
}

QString WithPngSuffix(const QString& name) {
  const QString trimmed = name.trimmed();
  // Any full stop counts as a suffix: "save.v2" is kept as it is, while " save " becomes
  // "save.png".
  return trimmed.contains(QLatin1Char('.')) ? trimmed : trimmed + QStringLiteral(".png");
}

}  // namespace

QString ResolveResourcesFolder(const QString& folder, bool relativeToExecutable) {
  if (!relativeToExecutable || QDir::isAbsolutePath(folder)) return folder;
  return QDir(ExecutableFolder()).filePath(folder);
}

QString IconFilePath(const QString& resourcesFolder, const QString& name) {
  return QDir(resourcesFolder).filePath(WithPngSuffix(name));
}

QImage EmbeddedIconImage(const QString& name) {
  if (name.trimmed().isEmpty()) return {};
  return QImage(QStringLiteral(":/resources/") + WithPngSuffix(name));
}

QImage LoadIconImage(int source, const QString& name, const QString& resourcesFolder) {
  if (name.trimmed().isEmpty()) return {};
  if (source == kIconFromResourcesFolder) {
    QImage image(IconFilePath(resourcesFolder, name));
    if (!image.isNull()) return image;
  }
  return EmbeddedIconImage(name);
}

int ColourBrightness(const QColor& colour) {
  return (colour.red() * 299 + colour.green() * 587 + colour.blue() * 114) / 1000;
}

void InvertIconColours(QImage& image) {
  image = image.convertToFormat(QImage::Format_ARGB32);
  image.invertPixels(QImage::InvertRgb);
}

QImage ScaleIconToHeight(const QImage& source, int height) {
  if (source.isNull()) return {};
  height = std::max(1, height);
  // The width follows the aspect ratio in 64-bit arithmetic and never drops below 1: a 48×32 image
  // at height 16 gives 48 × 16 / 32 = 24.
  const int width = std::max(1, static_cast<int>(static_cast<qint64>(source.width()) * height /
                                                 std::max(1, source.height())));
  return source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
      .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage FadedIcon(const QImage& source, const QColor& tint) {
  QImage faded = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < faded.height(); ++y) {
    auto* pixel = reinterpret_cast<QRgb*>(faded.scanLine(y));
    for (int x = 0; x < faded.width(); ++x) {
      const QRgb value = pixel[x];
      // The grey weights 29, 77 and 150 sum to 256, so white stays 255; the new alpha is 115/255
      // of the old one, about 45 %.
      const int grey = (qBlue(value) * 29 + qRed(value) * 77 + qGreen(value) * 150) / 256;
      pixel[x] = qRgba((grey * 3 + tint.red()) / 4, (grey * 3 + tint.green()) / 4,
                       (grey * 3 + tint.blue()) / 4, qAlpha(value) * 115 / 255);
    }
  }
  return faded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/razirov-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace razirov
