/*
 * Runs the two modes that need no window and turns each result into a line of text and an exit
 * status. Streams, and the lab install's settings, are passed in, so a caller can replace them.
 */
#include "setup/engine/command_modes.h"

#include <cstdlib>

#include "setup/engine/install.h"
#include "setup/engine/preflight.h"

namespace vesk::setup::Engine {

std::optional<std::string> processVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int selfTest(const std::string& payload, std::ostream& out) {
  const bool ok = preflight(payload).success;
  out << (ok ? R"({"ok":true,"detail":"integrity-ok"})" : R"({"ok":false,"detail":"integrity-failed"})") << '\n';
  out.flush();
  return ok ? 0 : 1;
}

int labInstall(const EnvironmentLookup& variable, const std::string& payload, std::ostream& out,
               std::ostream& err) {
  const std::optional<std::string> home = variable("VESK_R143_TEST_HOME");
  const std::optional<std::string> code = variable("VESK_R143_TEST_CODE");
  const std::optional<std::string> allow = variable("VESK_R143_ALLOW_LAB");
  // An absent allow compares unequal to "1", so it is refused too. An empty home passes here and
  // is left to install(), which refuses it after the payload check.
  if (!home || !code || allow != "1" || code->empty()) {
    err << "R143_LAB_DENIED\n";
    err.flush();
    return kLabDeniedStatus;
  }
  const InstallResult result = install(*code, *home, payload);
  if (result.success) {
    out << "R143_NATIVE_LAB_PASS\n";
  } else {
    out << "R143_NATIVE_LAB_FAIL " << result.message << '\n';
  }
  out.flush();
  return result.success ? 0 : 1;
}

}  // namespace vesk::setup::Engine
