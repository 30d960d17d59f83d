#include "setup/engine/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "setup/engine/own_variables.h"
#include "setup/engine/preflight.h"
#include "setup/engine/run.h"

namespace vesk::setup::Engine {
namespace {

bool hasDotDotComponent(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// A folder this process may treat as its own: not a link, a directory, owned
// by the calling user and writable by nobody else. Anything else in /tmp
// may have been placed by another user, who could then redirect what the
// install writes (as root, into any file of the system).
bool privateFolder(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Every folder from the first below /tmp down to the test home itself. A
// trailing slash is dropped: lstat() of "link/" would follow the link.
bool privateAllTheWay(const std::string& testHome) {
  std::string path = testHome;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t first = std::string_view(kTestHomePrefix).rfind('/');
  for (std::size_t slash = path.find('/', first + 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    // "a//b" names a/b twice; looking twice is harmless.
    if (!privateFolder(part)) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

bool acceptableTestHome(const std::string& testHome) {
  // The prefix alone would let "/tmp/vesk-r143-x/../../root" through, so a
  // ".." anywhere refuses the path as well.
  return testHome.starts_with(kTestHomePrefix) && !hasDotDotComponent(testHome) && privateAllTheWay(testHome);
}

InstallResult resultOfScript(std::int32_t status, const std::string& output) {
  const bool marked = output.find("R14.2_ISOLATED_INSTALL_PAIRING_PASS") != std::string::npos ||
                      output.find("VESK_MAC_R14_2_INSTALL_PASS") != std::string::npos;
  if (status == 0 && marked) return {true, "VESK is installed and the pairing completed"};
  switch (status) {
    case 12:
      return {false, "An existing VESK installation was detected. Nothing was replaced."};
    case 6:
      return {false, "The pairing code was rejected or expired. Get a fresh code and try again."};
    case 20:
    case 11:
      return {false, "Installation files failed the integrity check."};
    case 7:
      return {false, "VESK installed, but connection health could not be verified. Do not reinstall."};
    default:
      return {false, "Setup could not finish (error " + std::to_string(status) +
                         "). Review the protected setup logs."};
  }
}

InstallResult install(const std::string& code, const std::optional<std::string>& testHome,
                      const std::string& payload) {
  InstallResult checked = preflight(payload);
  if (!checked.success) return checked;

  // The script gets the environment of the program's launch: what the
  // program set for its own toolkit stays behind.
  Environment environment = currentEnvironment();
  for (const std::string& name : ownVariables()) environment.erase(name);
  environment["VESK_PAIRING_CODE"] = code;
  if (testHome) {
    if (!acceptableTestHome(*testHome)) return {false, "Refusing unsafe test home"};
    environment["HOME"] = *testHome;
    environment["VESK_R142_LAB"] = "1";
  } else {
    environment.erase("VESK_R142_LAB");
    environment.erase("VESK_R143_TEST_HOME");
  }

  const RunResult script = run(kShell, {kInstallerScript}, environment, payload);
  return resultOfScript(script.status, script.output);
}

InstallResult install(const std::string& code, const std::optional<std::string>& testHome) {
  return install(code, testHome, payload());
}

}  // namespace vesk::setup::Engine
