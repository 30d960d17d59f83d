// Symbols: the window's named symbols and the icon-font glyphs that draw them.
//
// The window refers to its symbols by name ("arrow.right", "lock.shield", ...).
// Each name maps to one code point of the bundled Material Icons font, so a
// symbol is ordinary text: it takes the size and colour of the text item that
// shows it. This table is the only place where names meet code points.
#ifndef VESK_SETUP_WINDOW_SYMBOLS_H_
#define VESK_SETUP_WINDOW_SYMBOLS_H_

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <string_view>

namespace vesk::setup {

struct SymbolGlyph {
  std::string_view name;
  char16_t codepoint;
};

class Symbols : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The family name of the icon font the code points belong to.
  static constexpr std::string_view kFontFamily = "Material Icons";

  static const std::array<SymbolGlyph, 8>& table();

  // The glyph of a named symbol as a one-character string; "" for a name the
  // table does not know.
  Q_INVOKABLE static QString glyph(const QString& name);
};

}  // namespace vesk::setup

#endif  // VESK_SETUP_WINDOW_SYMBOLS_H_
