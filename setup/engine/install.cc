#include "setup/engine/install.h"

#include <string_view>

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

}  // namespace

bool acceptableTestHome(const std::string& testHome) {
  // The prefix alone would let "/tmp/vesk-r143-x/../../root" through, so a
  // ".." anywhere refuses the path as well.
  return testHome.starts_with(kTestHomePrefix) && !hasDotDotComponent(testHome) && entryExists(testHome);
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

  Environment environment = currentEnvironment();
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
