#include "platform/linux/x11/x11_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "platform/unicode.h"

namespace vesk::platform {

std::string latin1ToUtf8(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::vector<std::string> splitNulStrings(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> out;
  std::string current;
  for (unsigned char c : bytes) {
    if (c == 0) {
      out.push_back(latin1ToUtf8(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(c));
    }
  }
  if (!current.empty()) out.push_back(latin1ToUtf8(current));
  return out;
}

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCsi = 0x9B;
const char kReplacement[] = "\xEF\xBF\xBD";

// A character set a half of the code space is switched to. Two-byte sets
// are handed to iconv in their EUC form (both bytes with the high bit set),
// which is what the EUC encodings of these sets are.
struct CharSet {
  const char* iconvName = nullptr;  // null: not known here
  int width = 1;
};

constexpr CharSet kAscii{"ASCII", 1};
constexpr CharSet kLatin1{"ISO-8859-1", 1};
constexpr CharSet kUnknown{nullptr, 1};

// ESC - F: the right half of an ISO 8859 part.
CharSet latinRightHalf(unsigned char final) {
  switch (final) {
    case 'A': return {"ISO-8859-1", 1};
    case 'B': return {"ISO-8859-2", 1};
    case 'C': return {"ISO-8859-3", 1};
    case 'D': return {"ISO-8859-4", 1};
    case 'F': return {"ISO-8859-7", 1};
    case 'G': return {"ISO-8859-6", 1};
    case 'H': return {"ISO-8859-8", 1};
    case 'L': return {"ISO-8859-5", 1};
    case 'M': return {"ISO-8859-9", 1};
    default: return kUnknown;
  }
}

// ESC $ ( F and ESC $ ) F: the two-byte sets.
CharSet twoByteSet(unsigned char final) {
  switch (final) {
    case 'A': return {"EUC-CN", 2};
    case 'B': return {"EUC-JP", 2};
    case 'C': return {"EUC-KR", 2};
    default: return {nullptr, 2};
  }
}

// Collects the bytes of one character set and converts them in one go.
class Segment {
 public:
  explicit Segment(std::string* out) : out_(out) {}
  ~Segment() { flush(); }

  void add(const char* set, const std::string& bytes) {
    if (set != set_) flush();
    set_ = set;
    pending_ += bytes;
  }

  void flush() {
    if (pending_.empty()) return;
    convert();
    pending_.clear();
  }

 private:
  void convert() {
    iconv_t cd = iconv_open("UTF-8", set_);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      for (size_t i = 0; i < pending_.size(); ++i) *out_ += kReplacement;
      return;
    }
    char* in = pending_.data();
    size_t inLeft = pending_.size();
    std::string buffer(inLeft * 4 + 16, '\0');
    while (inLeft > 0) {
      char* outPtr = buffer.data();
      size_t outLeft = buffer.size();
      size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
      out_->append(buffer.data(), buffer.size() - outLeft);
      if (done != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      // A byte the set does not define, or a character cut short.
      *out_ += kReplacement;
      ++in;
      --inLeft;
    }
    iconv_close(cd);
  }

  std::string* out_;
  const char* set_ = nullptr;
  std::string pending_;
};

}  // namespace

std::string compoundTextToUtf8(const std::string& text) {
  std::string out;
  CharSet left = kAscii;
  CharSet right = kLatin1;
  {
    Segment segment(&out);
    size_t i = 0;
    const size_t n = text.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // A character of `set` starting at i, the high bit of each byte set.
    auto take = [&](const CharSet& set) {
      if (i + static_cast<size_t>(set.width) > n) {
        segment.flush();
        out += kReplacement;
        i = n;
        return;
      }
      std::string bytes;
      for (int k = 0; k < set.width; ++k) bytes.push_back(static_cast<char>(byte(i + k) | 0x80));
      i += static_cast<size_t>(set.width);
      if (!set.iconvName) {
        segment.flush();
        out += kReplacement;
      } else if (set.width == 1 && set.iconvName == kAscii.iconvName) {
        segment.add(kAscii.iconvName, std::string(1, static_cast<char>(bytes[0] & 0x7F)));
      } else {
        segment.add(set.iconvName, bytes);
      }
    };
    while (i < n) {
      const unsigned char c = byte(i);
      if (c == kEsc) {
        segment.flush();
        // ESC, intermediate bytes (0x20-0x2F), a final byte (0x30-0x7E).
        size_t j = i + 1;
        while (j < n && byte(j) >= 0x20 && byte(j) <= 0x2F) ++j;
        if (j >= n) break;
        const std::string intermediates = text.substr(i + 1, j - i - 1);
        const unsigned char final = byte(j);
        i = j + 1;
        if (intermediates == "(") {
          left = (final == 'B' || final == 'J') ? kAscii : kUnknown;
        } else if (intermediates == ")") {
          right = kUnknown;
        } else if (intermediates == "-") {
          right = latinRightHalf(final);
        } else if (intermediates == "$(") {
          left = twoByteSet(final);
        } else if (intermediates == "$)") {
          right = twoByteSet(final);
        } else if (intermediates == "%" && final == 'G') {
          // UTF-8 up to ESC % @ or the end.
          size_t end = text.find("\x1B%@", i);
          if (end == std::string::npos) end = n;
          out += text.substr(i, end - i);
          i = end == n ? n : end + 3;
        } else if (intermediates == "%/" && i + 2 <= n) {
          // An extended segment: two length bytes, then that many bytes.
          const size_t length = (byte(i) & 0x7F) * 128u + (byte(i + 1) & 0x7F);
          i = std::min(n, i + 2 + length);
          out += kReplacement;
        }
        continue;
      }
      if (c == kCsi) {
        // A direction mark: CSI, parameters, ']'.
        segment.flush();
        while (i < n && byte(i) != ']') ++i;
        ++i;
        continue;
      }
      if (c < 0x20 || c == 0x7F) {
        // Controls: only tab and newline belong in compound text.
        if (c == '\t' || c == '\n') segment.add(kAscii.iconvName, std::string(1, static_cast<char>(c)));
        ++i;
        continue;
      }
      if (c >= 0x80 && c < 0xA0) {
        ++i;  // C1 controls other than CSI
        continue;
      }
      take(c < 0x80 ? left : right);
    }
  }
  return repairUtf8(out);
}

std::string withoutCutCharacter(std::string utf8) {
  // Back up over continuation bytes (at most three) to the lead byte.
  std::size_t lead = utf8.size();
  for (int i = 0; i < 4 && lead > 0; ++i) {
    const auto c = static_cast<unsigned char>(utf8[--lead]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t length = c < 0x80             ? 1
                               : (c & 0xE0) == 0xC0 ? 2
                               : (c & 0xF0) == 0xE0 ? 3
                               : (c & 0xF8) == 0xF0 ? 4
                                                    : 0;
    if (length != 0 && utf8.size() - lead < length) utf8.resize(lead);
    break;
  }
  return utf8;
}

}  // namespace vesk::platform
