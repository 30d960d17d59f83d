#include "platform/unicode.h"

#include <memory>

#include "platform/icu_runtime.h"

namespace vesk::platform {
namespace {

constexpr char16_t kReplacement16 = 0xFFFD;
constexpr char16_t kEllipsis16 = 0x2026;

// UTF-8 to UTF-16; each maximal ill-formed subsequence becomes U+FFFD.
std::u16string fromUtf8(const IcuFunctions& icu, std::string_view text) {
  // Never more UTF-16 units than UTF-8 bytes.
  std::u16string out(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  icu.fromUtf8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()),
               kReplacement16, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(const IcuFunctions& icu, std::u16string_view text) {
  // Never more than three bytes per UTF-16 unit.
  std::string out(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  icu.toUtf8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()),
             kReplacement16, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

struct BreakCloser {
  const IcuFunctions* icu;
  void operator()(UBreakIterator* it) const { icu->breakClose(it); }
};
using Breaks = std::unique_ptr<UBreakIterator, BreakCloser>;

// Grapheme cluster boundaries of the root locale ("" names it; null would
// be the process's default locale).
Breaks graphemes(const IcuFunctions& icu, const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it = icu.breakOpen(UBRK_CHARACTER, "", text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    if (it != nullptr) icu.breakClose(it);
    return Breaks(nullptr, BreakCloser{&icu});
  }
  return Breaks(it, BreakCloser{&icu});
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

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The number of code points of well-formed UTF-8: its bytes that are no
// continuation bytes.
std::size_t codePointCount(std::string_view valid) {
  std::size_t n = 0;
  for (char c : valid) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A cluster holds at least one code point: a well-formed text of at most
// `limit` code points stays whole and reads back as it is.
bool fitsInCodePoints(std::string_view text, std::size_t limit) {
  return isValidUtf8(text) && codePointCount(text) <= limit;
}

// The end of the first `limit` grapheme clusters of ASCII text, or npos
// when it has no more. In ASCII every character is a cluster of its own,
// but CR LF is one (UAX #29: GB3; nothing else in ASCII extends, joins or
// prepends).
std::size_t asciiClustersEnd(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < limit; ++n) {
    if (i >= text.size()) return std::string_view::npos;
    i += text.compare(i, 2, "\r\n") == 0 ? 2 : 1;
  }
  return i < text.size() ? i : std::string_view::npos;
}

// shortenGraphemes of ASCII text.
std::string asciiShortenGraphemes(std::string_view text, std::size_t limit) {
  const std::size_t end = asciiClustersEnd(text, limit);
  if (end == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, end)) + "\u2026";
}

// Never more UTF-16 units than UTF-8 bytes.
bool fitsInUtf16(std::string_view text, std::size_t limit) { return text.size() <= limit && isValidUtf8(text); }

// The code points of a text, for the operations below when ICU is missing.
std::u32string codePoints(std::string_view text);
std::string fromCodePoints(std::u32string_view points);

}  // namespace

// The one-argument forms take their shortcuts before asking for ICU, so
// that texts which need none never load it.
std::string lowerCase(std::string_view text) { return isAscii(text) ? asciiLower(text) : lowerCase(text, icuFunctions()); }

std::string lowerCase(std::string_view text, const IcuFunctions* icu) {
  // ASCII text is the common case (application names, most titles), and
  // the full mapping changes nothing in it but A to Z: no need for ICU.
  if (isAscii(text)) return asciiLower(text);
  // Without ICU, ASCII only: never maps two names together that the full
  // mapping keeps apart.
  if (icu == nullptr) return asciiLower(repairUtf8(text));
  const std::u16string s = fromUtf8(*icu, text);
  std::u16string lower(s.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = icu->toLower(lower.data(), static_cast<int32_t>(lower.size()), s.data(),
                                static_cast<int32_t>(s.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // Some mappings lengthen the text (U+0130 becomes i and a combining dot).
    lower.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = icu->toLower(lower.data(), static_cast<int32_t>(lower.size()), s.data(), static_cast<int32_t>(s.size()),
                          "", &status);
  }
  if (U_FAILURE(status)) return toUtf8(*icu, s);
  lower.resize(static_cast<std::size_t>(length));
  return toUtf8(*icu, lower);
}

bool lowerCaseEquals(std::string_view text, std::string_view lowered) {
  if (!isAscii(lowered)) return lowerCase(text) == lowered;
  // Of all characters outside ASCII, only the Kelvin sign lower-cases to
  // ASCII (k); any other one leaves something outside ASCII in the lower
  // case, which an ASCII text cannot equal. (The unit tests check this
  // against every code point with the system's ICU.)
  static constexpr std::string_view kKelvin = "\u212A";
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size(); ++at) {
    if (at >= lowered.size()) return false;
    char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      ++i;
    } else if (text.substr(i, kKelvin.size()) == kKelvin) {
      c = 'k';
      i += kKelvin.size();
    } else {
      return false;
    }
    if (c != lowered[at]) return false;
  }
  return at == lowered.size();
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

std::size_t graphemeCount(std::string_view text) { return graphemeCount(text, icuFunctions()); }

std::size_t graphemeCount(std::string_view text, const IcuFunctions* icu) {
  if (icu == nullptr) return codePoints(text).size();
  const std::u16string s = fromUtf8(*icu, text);
  Breaks it = graphemes(*icu, s);
  if (!it) return codePoints(text).size();
  std::size_t n = 0;
  for (int32_t p = icu->breakNext(it.get()); p != UBRK_DONE; p = icu->breakNext(it.get())) ++n;
  return n;
}

std::string shortenGraphemes(std::string_view text, std::size_t limit) {
  if (fitsInCodePoints(text, limit)) return std::string(text);
  if (isAscii(text)) return asciiShortenGraphemes(text, limit);
  return shortenGraphemes(text, limit, icuFunctions());
}

std::string shortenGraphemes(std::string_view text, std::size_t limit, const IcuFunctions* icu) {
  if (fitsInCodePoints(text, limit)) return std::string(text);
  if (isAscii(text)) return asciiShortenGraphemes(text, limit);
  if (icu == nullptr) {
    // Code points stand in for clusters.
    std::u32string points = codePoints(text);
    if (points.size() <= limit) return fromCodePoints(points);
    points.resize(limit);
    points.push_back(kEllipsis16);
    return fromCodePoints(points);
  }
  std::u16string s = fromUtf8(*icu, text);
  Breaks it = graphemes(*icu, s);
  if (!it) return std::string(text);
  std::size_t n = 0;
  for (int32_t p = icu->breakNext(it.get()); p != UBRK_DONE; p = icu->breakNext(it.get())) {
    if (++n == limit) {
      if (icu->breakNext(it.get()) == UBRK_DONE) break;
      s.resize(static_cast<std::size_t>(p));
      s.push_back(kEllipsis16);
      return toUtf8(*icu, s);
    }
  }
  if (limit == 0 && !s.empty()) return "\u2026";
  return toUtf8(*icu, s);
}

std::string shortenUtf16(std::string_view text, std::size_t limit) {
  if (fitsInUtf16(text, limit)) return std::string(text);
  return shortenUtf16(text, limit, icuFunctions());
}

std::string shortenUtf16(std::string_view text, std::size_t limit, const IcuFunctions* icu) {
  if (fitsInUtf16(text, limit)) return std::string(text);
  if (icu == nullptr) {
    std::u32string points = codePoints(text);
    std::size_t units = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::size_t width = points[i] >= 0x10000 ? 2 : 1;
      if (units + width > limit) {
        // A cut through a surrogate pair leaves a lone surrogate: U+FFFD.
        const bool split = units < limit;
        points.resize(i);
        if (split) points.push_back(kReplacement16);
        points.push_back(kEllipsis16);
        break;
      }
      units += width;
    }
    return fromCodePoints(points);
  }
  std::u16string s = fromUtf8(*icu, text);
  if (s.size() > limit) {
    s.resize(limit);
    s.push_back(kEllipsis16);
  }
  return toUtf8(*icu, s);
}

namespace {

std::u32string codePoints(std::string_view text) {
  const std::string valid = repairUtf8(text);
  std::u32string out;
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t length = utf8SequenceAt(valid, i);
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(valid[i + k])); };
    static constexpr char32_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = byte(0) & kLeadMask[length];
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(k) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

std::string fromCodePoints(std::u32string_view points) {
  std::string out;
  for (char32_t c : points) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

}  // namespace vesk::platform
