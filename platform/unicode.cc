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

// The length of the well-formed UTF-8 sequence at `i`, or 0 when the byte
// there starts none (the ranges of the second byte rule out overlong forms,
// surrogates and code points past U+10FFFF).
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return length;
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

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string repairUtf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceAt(text, i);
    if (length == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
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
