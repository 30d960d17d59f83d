// The text encodings of X11 properties, decoded to UTF-8 without a
// connection: STRING (Latin-1), lists of NUL-separated strings (WM_CLASS)
// and COMPOUND_TEXT, the ISO 2022 form that older toolkits write titles in.
#ifndef VESK_PLATFORM_LINUX_X11_X11_TEXT_H_
#define VESK_PLATFORM_LINUX_X11_X11_TEXT_H_

#include <string>
#include <vector>

namespace vesk::platform {

// Latin-1 (the STRING type) to UTF-8.
std::string latin1ToUtf8(const std::string& latin1);

// The Latin-1 strings of a list of NUL-separated strings, as UTF-8 (the
// last one need not end in NUL).
std::vector<std::string> splitNulStrings(const std::vector<unsigned char>& bytes);

// COMPOUND_TEXT to valid UTF-8. Understood: ASCII and the right halves of
// the ISO 8859 parts, the two-byte sets of Japanese (JIS X 0208), Chinese
// (GB 2312) and Korean (KS C 5601) in either half, and UTF-8 segments
// (ESC % G ... ESC % @); direction marks are dropped. A byte of a set it
// does not know becomes U+FFFD, so one odd segment does not cost the rest
// of the text.
std::string compoundTextToUtf8(const std::string& text);

// UTF-8 read only in part (a property longer than what was asked for):
// without the last character when the cut fell inside it.
std::string withoutCutCharacter(std::string utf8);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_X11_X11_TEXT_H_
