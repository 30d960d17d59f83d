#include "setup/engine/preflight.h"

#include <sys/stat.h>

#include "setup/engine/program_folder.h"
#include "setup/engine/run.h"

namespace vesk::setup::Engine {

bool entryExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string resourceFolder() {
  // The ".." is kept textual: the program's folder is a real folder.
  return programFolder() + "/../share/vesk";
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
