// The fonts the window draws with.
//
// They are shipped beside the program (<prefix>/share/vesk/fonts, copied from
// Debian's font packages at build time) and registered with the application
// at start, so the window looks the same whatever fonts the machine has:
// Inter stands for the system font, Comfortaa for its rounded design and
// Material Icons draws the symbols.
#ifndef VESK_SETUP_WINDOW_BUNDLED_FONTS_H_
#define VESK_SETUP_WINDOW_BUNDLED_FONTS_H_

#include <QString>
#include <QStringList>

namespace vesk::setup {

inline constexpr char kSystemFamily[] = "Inter";
inline constexpr char kRoundedFamily[] = "Comfortaa";
// The size of text that names no size (buttons, the code entry).
inline constexpr int kDefaultPixelSize = 13;

// <folder of the running executable>/../share/vesk/fonts, cleaned.
QString bundledFontDir();

// Registers every .ttf and .otf file in `dir` with the application's font
// database and, when the system family is among them, makes it the
// application's default font. Needs a QGuiApplication. Returns the families
// registered, without repeats; empty when the folder holds no usable font.
QStringList loadBundledFonts(const QString& dir);

}  // namespace vesk::setup

#endif  // VESK_SETUP_WINDOW_BUNDLED_FONTS_H_
