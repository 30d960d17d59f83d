/*
 * Turns a symbol name into the one-character string that draws it, by a linear search through a
 * fixed table of names and code points.
 */
#include "setup/window/symbols.h"

namespace vesk::setup {

const std::array<SymbolGlyph, 8>& Symbols::table() {
  // Material Icons names in the comments.
  static constexpr std::array<SymbolGlyph, 8> kTable = {{
      {"sparkles", 0xe65f},                            // auto_awesome
      {"checkmark.seal.fill", 0xef76},                 // verified
      {"checkmark.shield.fill", 0xe8e8},               // verified_user
      {"person.crop.circle.badge.checkmark", 0xe174},  // how_to_reg
      {"arrow.right", 0xe5c8},                         // arrow_forward
      {"exclamationmark.triangle", 0xf083},            // warning_amber
      {"lock.shield", 0xe32a},                         // security
      {"checkmark", 0xe5ca},                           // check (the checkbox's mark)
  }};
  return kTable;
}

QString Symbols::glyph(const QString& name) {
  // Kept in a local because the view below only points at these bytes; viewing a temporary would
  // leave it dangling during the loop. The comparison is exact, case included.
  const QByteArray utf8 = name.toUtf8();
  const std::string_view wanted(utf8.constData(), static_cast<size_t>(utf8.size()));
  for (const SymbolGlyph& entry : table()) {
    if (entry.name == wanted) return QString(QChar(entry.codepoint));
  }
  return QString();
}

}  // namespace vesk::setup
