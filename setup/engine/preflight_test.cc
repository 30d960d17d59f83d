#include "setup/engine/preflight.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "setup/engine/testing/scratch.h"

namespace vesk::setup::Engine {
namespace {

using testing::PayloadFile;
using testing::readFile;
using testing::ScratchFolder;
using testing::writeFile;
using testing::writePayload;

const std::vector<PayloadFile> kIntact = {
    {"core/install-r14.2.sh", "#!/bin/bash\nexit 0\n", 0755},
    {"core/lib/common.sh", "greet() { echo hi; }\n", 0644},
    {"README.md", "demo\n", 0644},
};

const InstallResult kVerified{true, "Release file integrity verified"};
const InstallResult kManifestMissing{false, "Release manifest is missing"};
const InstallResult kVerificationFailed{false, "Release file verification failed"};
const InstallResult kScriptMissing{false, "Installer executable is missing"};

struct PreflightCase {
  const char* name;
  friend void PrintTo(const PreflightCase& c, std::ostream* os) { *os << c.name; }
  std::vector<PayloadFile> files;
  // Applied to the payload folder after its manifest has been written.
  std::function<void(const std::string& payload)> damage;
  InstallResult expected;
};

class PreflightTest : public ::testing::TestWithParam<PreflightCase> {};

TEST_P(PreflightTest, Verdict) {
  ScratchFolder folder;
  const std::string payload = folder / "payload";
  writePayload(payload, GetParam().files);
  if (GetParam().damage) GetParam().damage(payload);
  EXPECT_EQ(preflight(payload), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Preflight, PreflightTest,
    ::testing::Values(
        PreflightCase{"Intact", kIntact, nullptr, kVerified},
        PreflightCase{"NoPayloadFolder", kIntact,
                      [](const std::string& p) { std::filesystem::remove_all(p); }, kManifestMissing},
        PreflightCase{"NoManifest", kIntact,
                      [](const std::string& p) { std::remove((p + "/content.sha256").c_str()); }, kManifestMissing},
        PreflightCase{"OneByteChanged", kIntact,
                      [](const std::string& p) { writeFile(p + "/core/lib/common.sh", "greet() { echo hI; }\n"); },
                      kVerificationFailed},
        PreflightCase{"ListedFileGone", kIntact,
                      [](const std::string& p) { std::remove((p + "/README.md").c_str()); }, kVerificationFailed},
        PreflightCase{"ManifestUnreadable", kIntact,
                      [](const std::string& p) { writeFile(p + "/content.sha256", "not a check file\n"); },
                      kVerificationFailed},
        // One bad line among good ones fails the check: the tool would
        // otherwise skip it and pass.
        PreflightCase{"MalformedLineAmongGoodOnes", kIntact,
                      [](const std::string& p) {
                        writeFile(p + "/content.sha256", readFile(p + "/content.sha256").value() + "not a check line\n");
                      },
                      kVerificationFailed},
        // A digest cut short by one digit no longer names its file, so a
        // changed script would go unchecked.
        PreflightCase{"DigestCutShortHidesAChange", kIntact,
                      [](const std::string& p) {
                        std::string manifest = readFile(p + "/content.sha256").value();
                        const std::size_t line = manifest.find("  core/install-r14.2.sh");
                        manifest.erase(line - 1, 1);
                        writeFile(p + "/content.sha256", manifest);
                        writeFile(p + "/core/install-r14.2.sh", "#!/bin/bash\nexit 0\necho appended\n", 0755);
                      },
                      kVerificationFailed},
        // The script is tested for presence only after the checksum tool.
        PreflightCase{"ListedScriptGone", kIntact,
                      [](const std::string& p) { std::remove((p + "/core/install-r14.2.sh").c_str()); },
                      kVerificationFailed},
        PreflightCase{"UnlistedScriptMissing", {{"README.md", "demo\n", 0644}}, nullptr, kScriptMissing},
        // The shell runs the script, so execute permission is not needed.
        PreflightCase{"ScriptNotExecutable", {{"core/install-r14.2.sh", "exit 0\n", 0644}}, nullptr, kVerified},
        // Files the manifest does not name play no part.
        PreflightCase{"UnlistedExtraFile", kIntact,
                      [](const std::string& p) { writeFile(p + "/core/extra.sh", "anything\n"); }, kVerified}),
    [](const auto& info) { return info.param.name; });

TEST(Preflight, RunsTheCheckInThePayloadFolderNotOurs) {
  // Relative manifest paths resolve against the payload folder: a payload
  // that verifies from there also verifies from an unrelated current folder.
  ScratchFolder folder;
  writePayload(folder / "payload", kIntact);
  ScratchFolder elsewhere;
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
  const InstallResult result = preflight(folder / "payload");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(result, kVerified);
}

}  // namespace
}  // namespace vesk::setup::Engine
