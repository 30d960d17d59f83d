// The payload folder and its integrity check.
//
// The payload is the installer script with its companion files and a SHA-256
// manifest of them ("content.sha256", in the check-file format of
// `shasum -a 256 -c`). It ships next to the program:
// <folder of the executable>/../share/vesk/payload, in the build tree and in
// an installed tree alike.
//
// preflight() proves the payload intact before anything runs from it. Its
// steps, the first failing one decides:
//   1. no entry at <payload>/content.sha256   -> "Release manifest is missing"
//   2. "/usr/bin/shasum -a 256 --strict -c content.sha256", run in the
//      payload folder with the inherited environment, exits with anything but
//      0 (or cannot start)                     -> "Release file verification failed"
//      --strict makes an improperly formatted manifest line a failure; the
//      tool would otherwise skip it and pass the files it leaves unchecked.
//   3. no entry at <payload>/core/install-r14.2.sh
//                                              -> "Installer executable is missing"
//   4. otherwise success, "Release file integrity verified".
// The checksum tool's exit status is the whole verdict; files the manifest
// does not name are not looked for. Nothing is cached: every call hashes the
// payload again.
//
// Thread safety: stateless; any thread.
#ifndef VESK_SETUP_ENGINE_PREFLIGHT_H_
#define VESK_SETUP_ENGINE_PREFLIGHT_H_

#include <string>

#include "setup/engine/install_result.h"

namespace vesk::setup::Engine {

inline constexpr char kManifestName[] = "content.sha256";
inline constexpr char kInstallerScript[] = "core/install-r14.2.sh";
inline constexpr char kChecksumTool[] = "/usr/bin/shasum";

// <folder of /proc/self/exe>/../share/vesk, never derived from the current
// folder. Does not look at whether it exists.
std::string resourceFolder();

// resourceFolder() + "/payload". The folder need not exist.
std::string payload();

InstallResult preflight(const std::string& payload);

// True when an entry (file or folder, links followed) exists at `path`.
bool entryExists(const std::string& path);

}  // namespace vesk::setup::Engine

#endif  // VESK_SETUP_ENGINE_PREFLIGHT_H_
