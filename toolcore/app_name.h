// Which running application a request's application name means. uiscout
// chooses its application this way and safepress proves the one it was
// given this way, so a name that one tool finds the other accepts.
#ifndef VESK_TOOLCORE_APP_NAME_H_
#define VESK_TOOLCORE_APP_NAME_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vesk::toolcore {

// The file name of a path ("/a/b.app/" gives "b.app", "/" gives "/").
std::string lastPathComponent(std::string_view path);

// The file name without its last extension ("b.app" gives "b"; ".hidden"
// and "b" stay as they are: a leading dot marks a hidden file).
std::string withoutExtension(std::string_view name);

// True when one of the application's texts - name, bundle identifier,
// bundle file name without its extension, executable file name - equals
// `name` once both are lower-cased with the locale-independent full mapping
// (platform::lowerCase). Nothing is trimmed or folded beyond that: "ß" stays
// apart from "ss", and "I" lowers to "i" whatever the user's locale. An
// empty text never matches.
bool answersToName(const platform::RunningApp& app, std::string_view name);

}  // namespace vesk::toolcore

#endif  // VESK_TOOLCORE_APP_NAME_H_
