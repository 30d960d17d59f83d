#include "setup/engine/program_folder.h"

#include <unistd.h>

namespace vesk::setup::Engine {
namespace {

std::string executablePath() {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string programFolder() {
  // /proc/self/exe is always absolute. With no slash (an unreadable /proc)
  // the folder is "".
  const std::string path = executablePath();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash);
}

}  // namespace vesk::setup::Engine
