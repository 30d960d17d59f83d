#include "platform/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace vesk::platform {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::unique_ptr<icu::BreakIterator> graphemes(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return nullptr;
  it->setText(text);
  return it;
}

}  // namespace

std::string lowerCase(std::string_view text) {
  icu::UnicodeString s = fromUtf8(text);
  s.toLower(icu::Locale::getRoot());
  return toUtf8(s);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return fromUtf8(a).caseCompare(fromUtf8(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::size_t graphemeCount(std::string_view text) {
  icu::UnicodeString s = fromUtf8(text);
  auto it = graphemes(s);
  if (!it) return static_cast<std::size_t>(s.countChar32());
  std::size_t n = 0;
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
  return n;
}

std::string shortenGraphemes(std::string_view text, std::size_t limit) {
  icu::UnicodeString s = fromUtf8(text);
  auto it = graphemes(s);
  if (!it) return std::string(text);
  std::size_t n = 0;
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
    if (++n == limit) {
      if (it->next() == icu::BreakIterator::DONE) break;
      icu::UnicodeString cut(s, 0, p);
      cut.append(static_cast<UChar32>(0x2026));
      return toUtf8(cut);
    }
  }
  if (limit == 0 && s.length() > 0) return "\u2026";
  return toUtf8(s);
}

std::string shortenUtf16(std::string_view text, std::size_t limit) {
  icu::UnicodeString s = fromUtf8(text);
  if (static_cast<std::size_t>(s.length()) <= limit) return toUtf8(s);
  icu::UnicodeString cut(s, 0, static_cast<int32_t>(limit));
  cut.append(static_cast<UChar32>(0x2026));
  return toUtf8(cut);
}

}  // namespace vesk::platform
