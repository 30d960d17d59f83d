/*
 * Drives install() from end to end with a small bash script as the installer, so the payload
 * check, the environment, the process run and the mapping of its result are tested together. A
 * test picks the script's behaviour through the pairing code. The script leaves seen.env and
 * seen.pwd in the payload folder, and the tests read them back to learn whether it ran and what it
 * was given. The payload is written before each test, so one that damages it does not disturb the
 * next.
 */
#include "setup/engine/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "setup/engine/own_variables.h"
#include "setup/engine/testing/scratch.h"

namespace vesk::setup::Engine {
namespace {

using testing::PayloadFile;
using testing::readFile;
using testing::ScopedVariable;
using testing::ScratchFolder;
using testing::writeFile;
using testing::writePayload;

// The code says what to do: "<status>:<text>" prints the text and exits with
// the status; "signal" dies by SIGKILL. Every run leaves a trace of what the
// script saw in the payload folder, its working folder.
constexpr char kScript[] = R"(
env -0 > seen.env
pwd -P > seen.pwd
case "$VESK_PAIRING_CODE" in
  signal) kill -KILL $$ ;;
esac
printf '%s' "${VESK_PAIRING_CODE#*:}"
exit "${VESK_PAIRING_CODE%%:*}"
)";

// Without execute permission: the shell runs it.
const std::vector<PayloadFile> kPayload = {{"core/install-r14.2.sh", kScript, 0644}};

// Splits the output of "env -0". Entries end in a NUL rather than a newline because a value may
// itself hold newlines, as the code in WindowInstallEnvironment does. Empty text gives an empty
// map.
std::map<std::string, std::string> parseEnv(const std::string& text) {
  std::map<std::string, std::string> variables;
  std::size_t start = 0;
  // For "A=1\0B=2\0" (8 characters) the entries start at 0 and 4. The next start is 8, which ends
  // the loop, so the last NUL adds no empty entry.
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    const std::size_t equals = entry.find('=');
    // Split at the first '=' only, so a value may contain more of them.
    if (equals != std::string::npos) variables.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    start = end + 1;
  }
  return variables;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { writePayload(payload_, kPayload); }

  // The script writes seen.pwd before it looks at the code, so the file exists even when the
  // script then fails or kills itself.
  bool scriptRan() const { return readFile(payload_ + "/seen.pwd").has_value(); }
  std::map<std::string, std::string> seenEnvironment() const {
    // A script that never ran gives an empty map. Tests assert that it is not empty before they
    // call at(), which would throw, and before they check that a variable is absent, which would
    // pass for the wrong reason.
    return parseEnv(readFile(payload_ + "/seen.env").value_or(""));
  }

  // Must stay above payload_, whose initializer uses it: members are initialized in the order of
  // declaration.
  ScratchFolder folder_;
  std::string payload_ = folder_ / "payload";
};

struct StatusCase {
  const char* name;
  friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
  std::string code;
  InstallResult expected;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one from InstallTest.
class StatusTest : public InstallTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, MapsToTheFixedMessage) { EXPECT_EQ(install(GetParam().code, std::nullopt, payload_), GetParam().expected); }

// The expected texts are written out here instead of shared with the engine, so a changed word in
// a message fails a test.
const InstallResult kInstalled{true, "VESK is installed and the pairing completed"};
const InstallResult kExisting{false, "An existing VESK installation was detected. Nothing was replaced."};
const InstallResult kRejected{false, "The pairing code was rejected or expired. Get a fresh code and try again."};
const InstallResult kIntegrity{false, "Installation files failed the integrity check."};
const InstallResult kUnhealthy{false, "VESK installed, but connection health could not be verified. Do not reinstall."};
// Status 0 can end up here as well: without a marker it matches no case in resultOfScript() and
// falls to the default, "error 0".
InstallResult setupError(int status) {
  return {false, "Setup could not finish (error " + std::to_string(status) + "). Review the protected setup logs."};
}

// "12:VESK_MAC_R14_2_INSTALL_PASS" makes the script print the marker and exit with 12. The marker
// counts only with status 0, so the result is the one for 12. "signal" makes the shell kill itself
// with SIGKILL, and the expected error 9 is that signal's number, so run() has to report a killed
// script that way.
INSTANTIATE_TEST_SUITE_P(
    Install, StatusTest,
    ::testing::Values(
        StatusCase{"LabMarker", "0:R14.2_ISOLATED_INSTALL_PAIRING_PASS\n", kInstalled},
        StatusCase{"MarkerInsideALine", "0:step 3 ... VESK_MAC_R14_2_INSTALL_PASS (done)", kInstalled},
        StatusCase{"ZeroWithoutMarker", "0:all fine", setupError(0)},
        StatusCase{"MarkerIsCaseSensitive", "0:vesk_mac_r14_2_install_pass", setupError(0)},
        StatusCase{"MarkerCountsOnlyWithZero", "12:VESK_MAC_R14_2_INSTALL_PASS", kExisting},
        StatusCase{"Rejected", "6:", kRejected},
        StatusCase{"Integrity20", "20:", kIntegrity},
        StatusCase{"Integrity11", "11:R14.2_ISOLATED_INSTALL_PAIRING_PASS", kIntegrity},
        StatusCase{"Unhealthy", "7:", kUnhealthy},
        StatusCase{"OtherStatus", "3:VESK_MAC_R14_2_INSTALL_PASS", setupError(3)},
        StatusCase{"Status127FromTheScript", "127:", setupError(127)},
        StatusCase{"KilledScript", "signal", setupError(9)}),
    [](const auto& info) { return info.param.name; });

TEST_F(InstallTest, PreflightFailureIsReturnedAndNothingRuns) {
  // The added line is a shell comment, so the script would still print the marker and exit with 0.
  // Only the check of the file's content can stop this install.
  writeFile(payload_ + "/core/install-r14.2.sh", std::string(kScript) + "# changed\n");
  EXPECT_EQ(install("0:VESK_MAC_R14_2_INSTALL_PASS", std::nullopt, payload_),
            (InstallResult{false, "Release file verification failed"}));
  EXPECT_FALSE(scriptRan());
}

TEST_F(InstallTest, WindowInstallEnvironment) {
  ScopedVariable lab("VESK_R142_LAB", "stale");
  ScopedVariable testHome("VESK_R143_TEST_HOME", "/tmp/vesk-r143-stale");
  ScopedVariable home("HOME", "/home/unchanged");
  ScopedVariable other("VESK_INSTALL_TEST_OTHER", "kept as is");
  // An older code in the process environment must be overwritten, not kept.
  ScopedVariable oldCode("VESK_PAIRING_CODE", "old");

  // The leading blanks, the tab and the final newline would reveal any trimming on the way to the
  // script.
  const std::string code = "  0:VESK_MAC_R14_2_INSTALL_PASS with\tblanks \n";
  // The result is not looked at here; this test is about what the script saw.
  install(code, std::nullopt, payload_);

  const auto seen = seenEnvironment();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.at("VESK_PAIRING_CODE"), code) << "passed on exactly as received";
  EXPECT_FALSE(seen.contains("VESK_R142_LAB"));
  EXPECT_FALSE(seen.contains("VESK_R143_TEST_HOME"));
  EXPECT_EQ(seen.at("HOME"), "/home/unchanged");
  EXPECT_EQ(seen.at("VESK_INSTALL_TEST_OTHER"), "kept as is");
  // pwd -P prints the path with links resolved and adds a newline, so this holds only while
  // payload_ itself contains no link.
  EXPECT_EQ(readFile(payload_ + "/seen.pwd"), payload_ + "\n");
}

TEST_F(InstallTest, LabInstallEnvironment) {
  ScratchFolder home("/tmp/vesk-r143-XXXXXX");
  // "0" must be replaced by "1", not left because the variable already exists.
  ScopedVariable lab("VESK_R142_LAB", "0");
  ScopedVariable testHome("VESK_R143_TEST_HOME", "whatever the caller had");
  ScopedVariable other("VESK_INSTALL_TEST_OTHER", "kept as is");

  EXPECT_EQ(install("0:R14.2_ISOLATED_INSTALL_PAIRING_PASS", home.path(), payload_), kInstalled);

  const auto seen = seenEnvironment();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.at("VESK_PAIRING_CODE"), "0:R14.2_ISOLATED_INSTALL_PAIRING_PASS");
  EXPECT_EQ(seen.at("HOME"), home.path());
  EXPECT_EQ(seen.at("VESK_R142_LAB"), "1");
  // Only an install without a test home removes this variable; a lab install passes it through.
  EXPECT_EQ(seen.at("VESK_R143_TEST_HOME"), "whatever the caller had");
  EXPECT_EQ(seen.at("VESK_INSTALL_TEST_OTHER"), "kept as is");
}

// Test homes, relative to a fresh folder /tmp/vesk-r143-XXXXXX (`home`) and
// its name (`name`).
struct HomeCase {
  const char* name;
  friend void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }
  // A function rather than a string, because the folder's random name is known only once the test
  // runs.
  std::function<std::string(const std::string& home, const std::string& name)> testHome;
  bool accepted;
};

class TestHomeTest : public InstallTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(TestHomeTest, AcceptedOrRefused) {
  ScratchFolder home("/tmp/vesk-r143-XXXXXX");
  ::mkdir((home / "a..b").c_str(), 0700);
  // Cuts off "/tmp/", 5 characters: "/tmp/vesk-r143-Ab12Cd" gives "vesk-r143-Ab12Cd".
  const std::string name = home.path().substr(std::string("/tmp/").size());
  // The capitalised spelling exists too, so only the prefix can refuse it.
  const std::string capitals = "/tmp/VESK-R143-" + name.substr(std::string("vesk-r143-").size());
  ::mkdir(capitals.c_str(), 0700);
  const std::string testHome = GetParam().testHome(home.path(), name);

  // The payload is intact and the code asks for success, so the test home alone decides the
  // outcome.
  const InstallResult result = install("0:R14.2_ISOLATED_INSTALL_PAIRING_PASS", testHome, payload_);
  if (GetParam().accepted) {
    EXPECT_EQ(result, kInstalled) << testHome;
    EXPECT_TRUE(scriptRan());
  } else {
    EXPECT_EQ(result, (InstallResult{false, "Refusing unsafe test home"})) << testHome;
    EXPECT_FALSE(scriptRan()) << testHome;
  }
  ::rmdir(capitals.c_str());
}

// DoubleSlash names the same folder, but the prefix is compared as text. ClimbsBackIn and
// EndsWithDotDot lead back to the fresh folder and are refused for their ".." component, while
// "a..b" is an ordinary name because only a whole component counts. Nonexistent passes both text
// checks and fails at lstat().
INSTANTIATE_TEST_SUITE_P(
    Install, TestHomeTest,
    ::testing::Values(
        HomeCase{"Existing", [](auto& home, auto&) { return home; }, true},
        HomeCase{"TrailingSlash", [](auto& home, auto&) { return home + "/"; }, true},
        HomeCase{"DotsInsideAName", [](auto& home, auto&) { return home + "/a..b"; }, true},
        HomeCase{"Nonexistent", [](auto& home, auto&) { return home + "-absent"; }, false},
        HomeCase{"Empty", [](auto&, auto&) { return std::string(); }, false},
        HomeCase{"OtherPrefix", [](auto&, auto&) { return std::string("/tmp"); }, false},
        HomeCase{"PrivateTmp", [](auto&, auto& name) { return "/private/tmp/" + name; }, false},
        HomeCase{"DoubleSlash", [](auto&, auto& name) { return "//tmp/" + name; }, false},
        HomeCase{"Capitals",
                 [](auto&, auto& name) { return "/tmp/VESK-R143-" + name.substr(std::string("vesk-r143-").size()); },
                 false},
        HomeCase{"ClimbsBackIn", [](auto& home, auto& name) { return home + "/../" + name; }, false},
        HomeCase{"ClimbsOut", [](auto& home, auto&) { return home + "/../../root"; }, false},
        HomeCase{"EndsWithDotDot", [](auto& home, auto&) { return home + "/a..b/.."; }, false}),
    [](const auto& info) { return info.param.name; });

// Homes that are not the caller's own private folder: another user could
// redirect the install through them.
struct UnsafeHomeCase {
  const char* name;
  friend void PrintTo(const UnsafeHomeCase& c, std::ostream* os) { *os << c.name; }
  // Makes the test home below the fresh folder `home`, returns its path.
  std::function<std::string(const std::string& home)> make;
};

class UnsafeHomeTest : public InstallTest, public ::testing::WithParamInterface<UnsafeHomeCase> {};

TEST_P(UnsafeHomeTest, IsRefused) {
  ScratchFolder home("/tmp/vesk-r143-XXXXXX");
  const std::string testHome = GetParam().make(home.path());
  // This must come before install(): an empty home is refused for its missing prefix, so the test
  // would pass without having checked the owner.
  if (testHome.empty()) GTEST_SKIP() << "needs root to give a folder away";
  EXPECT_EQ(install("0:R14.2_ISOLATED_INSTALL_PAIRING_PASS", testHome, payload_),
            (InstallResult{false, "Refusing unsafe test home"}))
      << testHome;
  EXPECT_FALSE(scriptRan());
  ::unlink((home.path() + "-link").c_str());
}

// These paths start with the required prefix and hold no "..", so it is the look at the folders
// themselves that must refuse them.
INSTANTIATE_TEST_SUITE_P(
    Install, UnsafeHomeTest,
    ::testing::Values(
        UnsafeHomeCase{"LinkToAFolder",
                       [](const std::string& home) {
                         // Made by appending to the folder's name, so the link lies directly below
                         // /tmp and still has the prefix.
                         const std::string link = home + "-link";
                         EXPECT_EQ(::symlink(home.c_str(), link.c_str()), 0);
                         return link;
                       }},
        UnsafeHomeCase{"LinkWithTrailingSlash",
                       [](const std::string& home) {
                         const std::string link = home + "-link";
                         EXPECT_EQ(::symlink(home.c_str(), link.c_str()), 0);
                         // With the slash left on, lstat() would report the private folder behind
                         // the link and the home would be accepted.
                         return link + "/";
                       }},
        UnsafeHomeCase{"FolderBelowALink",
                       [](const std::string& home) {
                         ::mkdir((home + "/inner").c_str(), 0700);
                         const std::string link = home + "-link";
                         EXPECT_EQ(::symlink(home.c_str(), link.c_str()), 0);
                         // The inner folder is private, and lstat() on the full path follows the
                         // link in the middle. The refusal comes from checking the part that ends
                         // in "-link" first.
                         return link + "/inner";
                       }},
        UnsafeHomeCase{"PlainFile",
                       [](const std::string& home) {
                         writeFile(home + "/file", "");
                         return home + "/file";
                       }},
        UnsafeHomeCase{"GroupWritable",
                       [](const std::string& home) {
                         ::chmod(home.c_str(), 0770);
                         // 0770 has the group's write bit: 0770 & 0022 is 0020, not 0.
                         return home;
                       }},
        UnsafeHomeCase{"OthersWritableParent",
                       [](const std::string& home) {
                         ::mkdir((home + "/inner").c_str(), 0700);
                         ::chmod(home.c_str(), 0703);
                         // The inner folder is fine at 0700, but 0703 & 0022 is 0002, so its
                         // parent fails. Whoever can write to the parent could swap the inner
                         // folder for another.
                         return home + "/inner";
                       }},
        UnsafeHomeCase{"OwnedByAnotherUser",
                       [](const std::string& home) {
                         // Only root can give a folder away; the empty path tells the test to
                         // skip.
                         if (::geteuid() != 0) return std::string();
                         // The owner now differs from the effective user 0, so even root is
                         // refused a folder that is not its own.
                         EXPECT_EQ(::chown(home.c_str(), 65534, 65534), 0);
                         return home;
                       }}),
    [](const auto& info) { return info.param.name; });

TEST_F(InstallTest, VariablesTheProgramSetForItselfStayBehind) {
  // Must be absent at first: setOwnVariable() leaves a variable that already exists alone, as the
  // next one shows.
  ScopedVariable own("VESK_INSTALL_TEST_OWN", std::nullopt);
  ScopedVariable given("VESK_INSTALL_TEST_GIVEN", "from the launch");
  EXPECT_TRUE(setOwnVariable("VESK_INSTALL_TEST_OWN", "1"));
  // A refused change must not mark the name as the program's own either, or install() would remove
  // a variable that came from the launch.
  EXPECT_FALSE(setOwnVariable("VESK_INSTALL_TEST_GIVEN", "changed"));
  ASSERT_STREQ(std::getenv("VESK_INSTALL_TEST_OWN"), "1") << "set for this process";
  EXPECT_STREQ(std::getenv("VESK_INSTALL_TEST_GIVEN"), "from the launch");

  install("0:VESK_MAC_R14_2_INSTALL_PASS", std::nullopt, payload_);
  const auto seen = seenEnvironment();
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen.contains("VESK_INSTALL_TEST_OWN"));
  ASSERT_TRUE(seen.contains("VESK_INSTALL_TEST_GIVEN"));
  EXPECT_EQ(seen.at("VESK_INSTALL_TEST_GIVEN"), "from the launch");
}

TEST_F(InstallTest, TestHomeIsAcceptedOnceItExists) {
  ScratchFolder probe("/tmp/vesk-r143-XXXXXX");
  // Derived from the probe's own random name, so the path has the prefix but does not exist yet.
  const std::string later = probe.path() + "-later";
  EXPECT_EQ(install("0:R14.2_ISOLATED_INSTALL_PAIRING_PASS", later, payload_),
            (InstallResult{false, "Refusing unsafe test home"}));
  ASSERT_EQ(::mkdir(later.c_str(), 0700), 0);
  // The same path is now accepted, so the folder must be examined at each call and an earlier
  // refusal not remembered.
  EXPECT_EQ(install("0:R14.2_ISOLATED_INSTALL_PAIRING_PASS", later, payload_), kInstalled);
  ::rmdir(later.c_str());
}

TEST_F(InstallTest, DamagedPayloadOutranksAnUnsafeTestHome) {
  writeFile(payload_ + "/core/install-r14.2.sh", "exit 0\n");
  // Neither the empty home nor "/root" has the prefix, so both would be refused. The message shows
  // that the payload is checked first.
  EXPECT_EQ(install("0:x", std::string(), payload_), (InstallResult{false, "Release file verification failed"}));
  EXPECT_EQ(install("0:x", std::string("/root"), payload_), (InstallResult{false, "Release file verification failed"}));
}

}  // namespace
}  // namespace vesk::setup::Engine
