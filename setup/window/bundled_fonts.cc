/*
 * Locates the font folder relative to the running executable and registers the fonts found there
 * with the application.
 */
#include "setup/window/bundled_fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace vesk::setup {

QString bundledFontDir() {
  // The kernel's link to the running binary, so the result does not depend on the working
  // directory.
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return QDir::cleanPath(QFileInfo(exe).absolutePath() + QStringLiteral("/../share/vesk/fonts"));
}

QStringList loadBundledFonts(const QString& dir) {
  QStringList families;
  const QStringList files =
      QDir(dir).entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
  for (const QString& file : files) {
    const int id = QFontDatabase::addApplicationFont(QDir(dir).filePath(file));
    // A file Qt cannot load yields -1; it is skipped and the remaining files still load.
    if (id < 0) continue;
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
      // Regular and bold files of one design report the same family.
      if (!families.contains(family)) families.append(family);
    }
  }
  if (families.contains(QLatin1String(kSystemFamily))) {
    QFont font(QString::fromLatin1(kSystemFamily));
    font.setPixelSize(kDefaultPixelSize);
    QGuiApplication::setFont(font);
  }
  return families;
}

}  // namespace vesk::setup
