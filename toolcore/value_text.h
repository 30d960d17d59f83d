// The one text form of a value that both uiscout's element descriptions and
// safepress's fingerprint comparison use, so that a text copied from a
// uiscout reply compares equal in safepress.
#ifndef VESK_TOOLCORE_VALUE_TEXT_H_
#define VESK_TOOLCORE_VALUE_TEXT_H_

#include <optional>
#include <string>

#include "platform/value.h"

namespace vesk::toolcore {

// Text as it is; a number as its decimal text: booleans "1" and "0",
// integers exactly, reals in their shortest round-trip form ("0.5", "3"
// not "3.0", "1e+20"); nothing for every other kind.
std::optional<std::string> textForm(const platform::Value& value);

}  // namespace vesk::toolcore

#endif  // VESK_TOOLCORE_VALUE_TEXT_H_
