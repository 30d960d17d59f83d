// Unicode text operations shared by the tools and the platform, over ICU
// (the UTF-8 check and repair without it). All texts are UTF-8; invalid
// input sequences are read as U+FFFD and never cause a failure.
//
// ICU is loaded on the first call that needs it (icu_runtime.h). Should it
// be missing, the operations still answer, more coarsely: lower case for
// ASCII letters only (so two names never match that ICU would keep apart),
// code points in place of grapheme clusters.
#ifndef VESK_PLATFORM_UNICODE_H_
#define VESK_PLATFORM_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::platform {

struct IcuFunctions;

// Locale-independent (root locale) full Unicode lower-case mapping.
std::string lowerCase(std::string_view text);

// Whether lowerCase(text) equals `lowered`; without ICU when `lowered` is
// ASCII, as an application name asked for usually is.
bool lowerCaseEquals(std::string_view text, std::string_view lowered);

// True when the text is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

// The text with every byte that is not part of a well-formed UTF-8
// sequence replaced by U+FFFD (one per byte): other processes can hand over
// anything, and a read that hit its size bound may end inside a character.
std::string repairUtf8(std::string_view text);

// Number of extended grapheme clusters (user-perceived characters).
std::size_t graphemeCount(std::string_view text);

// At most `limit` grapheme clusters kept whole; a longer text is cut after
// the limit-th cluster and U+2026 is appended.
std::string shortenGraphemes(std::string_view text, std::size_t limit);

// At most `limit` UTF-16 code units kept; a longer text is cut after the
// limit-th code unit and U+2026 is appended. A cut through a surrogate pair
// leaves the lone high surrogate, which becomes U+FFFD in UTF-8.
std::string shortenUtf16(std::string_view text, std::size_t limit);

// The same operations with the ICU functions given; null: as without ICU.
std::string lowerCase(std::string_view text, const IcuFunctions* icu);
std::size_t graphemeCount(std::string_view text, const IcuFunctions* icu);
std::string shortenGraphemes(std::string_view text, std::size_t limit, const IcuFunctions* icu);
std::string shortenUtf16(std::string_view text, std::size_t limit, const IcuFunctions* icu);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_UNICODE_H_
