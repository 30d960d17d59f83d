// Engine::install: one installation with a one-time pairing code.
//
//   1. preflight() of the payload; a failure is returned unchanged and
//      nothing else happens (it also takes precedence over a bad test home).
//   2. The script's environment is a copy of this process's without the
//      variables the program set for itself (ownVariables()), with
//      VESK_PAIRING_CODE set to the code, passed on exactly as received.
//   3. With a test home (lab install): it must begin with "/tmp/vesk-r143-"
//      (case-sensitive, on the text as received: no ".." resolution), must
//      have no ".." component, and every folder from the one directly below
//      /tmp down to the test home must be a directory that is not a symbolic
//      link, is owned by the calling (effective) user and is writable by
//      neither group nor others; otherwise (false, "Refusing unsafe test
//      home") and the script is not run. HOME is set to it and VESK_R142_LAB
//      to "1".
//      Without one (install from the window): VESK_R142_LAB and
//      VESK_R143_TEST_HOME are removed.
//   4. "/bin/bash core/install-r14.2.sh" runs in the payload folder with that
//      environment as its whole environment; the script needs no execute
//      permission.
//   5. Its status and merged output map to the result by the first row that
//      holds:
//        status 0 and a marker in the output -> success,
//            "VESK is installed and the pairing completed"
//        12    -> "An existing VESK installation was detected. Nothing was replaced."
//        6     -> "The pairing code was rejected or expired. Get a fresh code and try again."
//        20,11 -> "Installation files failed the integrity check."
//        7     -> "VESK installed, but connection health could not be verified. Do not reinstall."
//        other -> "Setup could not finish (error <status>). Review the protected setup logs."
//      A marker is "R14.2_ISOLATED_INSTALL_PAIRING_PASS" or
//      "VESK_MAC_R14_2_INSTALL_PASS" anywhere in the output (plain,
//      case-sensitive substring). The output serves for nothing else.
//
// Synchronous (no time limit) and stateless; any thread. Two calls may run at
// once; keeping installs to one at a time is the caller's business.
#ifndef VESK_SETUP_ENGINE_INSTALL_H_
#define VESK_SETUP_ENGINE_INSTALL_H_

#include <cstdint>
#include <optional>
#include <string>

#include "setup/engine/install_result.h"

namespace vesk::setup::Engine {

inline constexpr char kTestHomePrefix[] = "/tmp/vesk-r143-";
inline constexpr char kShell[] = "/bin/bash";

// Installs from the payload that ships with the program (payload()).
InstallResult install(const std::string& code, const std::optional<std::string>& testHome = std::nullopt);

// Installs from the given payload folder.
InstallResult install(const std::string& code, const std::optional<std::string>& testHome,
                      const std::string& payload);

// Whether a lab install may use `testHome` as its home folder.
bool acceptableTestHome(const std::string& testHome);

// The result for an installer script that ended with `status` and wrote
// `output`.
InstallResult resultOfScript(std::int32_t status, const std::string& output);

}  // namespace vesk::setup::Engine

#endif  // VESK_SETUP_ENGINE_INSTALL_H_
