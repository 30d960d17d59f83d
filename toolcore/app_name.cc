/*
 * Reduces bundle and executable paths to bare file names and matches them, along with the
 * application's name and identifier, against a requested name regardless of case.
 */
#include "toolcore/app_name.h"

#include <array>

#include "platform/unicode.h"

namespace vesk::toolcore {

std::string lastPathComponent(std::string_view path) {
  const std::size_t end = path.find_last_not_of('/');
  // No character other than a slash: "//" gives "/", but an empty path stays empty so that
  // answersToName can skip it.
  if (end == std::string_view::npos) return path.empty() ? std::string() : std::string("/");
  path = path.substr(0, end + 1);
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string withoutExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // Only the last dot counts, so "a.tar.gz" gives "a.tar".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

bool answersToName(const platform::RunningApp& app, std::string_view name) {
  if (name.empty()) return false;
  const std::string wanted = platform::lowerCase(name);
  // An absent field becomes an empty string, which both path helpers pass through unchanged.
  const std::array<std::string, 4> texts = {
      app.localizedName.value_or(""),
      app.bundleIdentifier.value_or(""),
      withoutExtension(lastPathComponent(app.bundleURL.value_or(""))),
      lastPathComponent(app.executableURL.value_or("")),
  };
  for (const std::string& text : texts) {
    if (!text.empty() && platform::lowerCaseEquals(text, wanted)) return true;
  }
  return false;
}

}  // namespace vesk::toolcore
