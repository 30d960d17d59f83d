// The fonts shipped with the window and the symbol table drawn from them.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QRawFont>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "setup/window/bundled_fonts.h"
#include "setup/window/symbols.h"

namespace vesk::setup {
namespace {

// Works on the real folder, resolved from the test binary's own location, so the fonts must be
// laid out beside that binary. Loading also sets the application font, which the last two checks
// read.
TEST(BundledFonts, FolderBesideTheProgramHoldsAllThreeFamilies) {
  const QStringList families = loadBundledFonts(bundledFontDir());
  EXPECT_TRUE(families.contains(QStringLiteral("Inter")));
  EXPECT_TRUE(families.contains(QStringLiteral("Comfortaa")));
  EXPECT_TRUE(families.contains(QStringLiteral("Manrope")));
  EXPECT_TRUE(families.contains(QStringLiteral("Material Icons")));
  EXPECT_EQ(QGuiApplication::font().family(), QStringLiteral("Inter"));
  EXPECT_EQ(QGuiApplication::font().pixelSize(), kDefaultPixelSize);
}

TEST(BundledFonts, FolderWithoutFontsRegistersNothing) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  // Compared with itself rather than with a fixed family, because another test in the same process
  // may already have made Inter the default.
  const QFont before = QGuiApplication::font();
  EXPECT_TRUE(loadBundledFonts(empty.path()).isEmpty());
  EXPECT_EQ(QGuiApplication::font(), before);
}

TEST(BundledFonts, CoverEveryCharacterOfTheRussianTexts) {
  // The escapes are the dash, bullet, middle dot and ellipsis that the window's texts use besides
  // letters.
  const QString letters = QString::fromUtf8(
      "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ\u2014\u2022\u00b7\u2026");
  for (const char* file : {"Comfortaa-Regular.ttf", "Comfortaa-Bold.ttf", "Inter-Regular.otf", "Inter-SemiBold.otf",
                           "Inter-Bold.otf"}) {
    // Reads the file itself instead of asking the font database, so a fallback font cannot hide a
    // missing character.
    const QRawFont font(QDir(bundledFontDir()).filePath(QString::fromLatin1(file)), 16);
    ASSERT_TRUE(font.isValid()) << file;
    for (const QChar c : letters) {
      EXPECT_TRUE(font.supportsCharacter(c)) << file << " lacks U+" << std::hex << static_cast<int>(c.unicode());
    }
  }
}

TEST(Symbols, EveryNamedSymbolHasAGlyphInTheIconFont) {
  const QRawFont font(QDir(bundledFontDir()).filePath(QStringLiteral("MaterialIcons-Regular.ttf")), 24);
  ASSERT_TRUE(font.isValid());
  EXPECT_EQ(font.familyName().toStdString(), Symbols::kFontFamily);
  for (const char* name : {"sparkles", "checkmark.seal.fill", "checkmark.shield.fill",
                           "person.crop.circle.badge.checkmark", "arrow.right", "exclamationmark.triangle",
                           "lock.shield", "checkmark"}) {
    const QString glyph = Symbols::glyph(QString::fromLatin1(name));
    // Exactly one UTF-16 unit, because the next check looks up the first unit alone.
    ASSERT_EQ(glyph.size(), 1) << name;
    EXPECT_TRUE(font.supportsCharacter(glyph.at(0))) << name;
  }
  // A name without a symbol gives an empty string, not a substitute glyph.
  EXPECT_EQ(Symbols::glyph(QStringLiteral("arrow.left")), QString());
}

}  // namespace
}  // namespace vesk::setup
