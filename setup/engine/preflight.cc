#include "setup/engine/preflight.h"

#include <sys/stat.h>
#include <unistd.h>

#include "setup/engine/run.h"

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

std::string folderOf(const std::string& path) {
  // With no slash (an unreadable /proc) the folder is "" and the resource
  // folder stays absolute: it is never looked up relative to the current
  // folder.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash);
}

}  // namespace

bool entryExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string resourceFolder() {
  // /proc/self/exe is always absolute, so the current folder never plays a
  // part. Its ".." is kept textual: the program's folder is a real folder.
  return folderOf(executablePath()) + "/../share/vesk";
}

std::string payload() { return resourceFolder() + "/payload"; }

InstallResult preflight(const std::string& payload) {
  if (!entryExists(payload + "/" + kManifestName)) return {false, "Release manifest is missing"};
  // Without --strict the tool skips a line it cannot parse and still exits 0:
  // a manifest entry cut short would leave its file unchecked.
  const RunResult check = run(kChecksumTool, {"-a", "256", "--strict", "-c", kManifestName}, std::nullopt, payload);
  if (check.status != 0) return {false, "Release file verification failed"};
  if (!entryExists(payload + "/" + kInstallerScript)) return {false, "Installer executable is missing"};
  return {true, "Release file integrity verified"};
}

}  // namespace vesk::setup::Engine
