// VESKSetup's command-line modes, run as the built program with its bundled
// payload (or a copy of program and payload), from an unrelated folder and
// with HOME pointing into a throw-away folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "setup/engine/run.h"
#include "setup/engine/testing/scratch.h"

namespace vesk::setup {
namespace {

namespace fs = std::filesystem;
using Engine::Environment;
using testing::readFile;
using testing::ScratchFolder;
using testing::writeFile;

const std::string kProgram = VESK_SETUP_PROGRAM;
const std::string kIntegrityOk = "{\"ok\":true,\"detail\":\"integrity-ok\"}\n";
const std::string kIntegrityFailed = "{\"ok\":false,\"detail\":\"integrity-failed\"}\n";

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  // This process's environment without any lab or pairing variable, with
  // HOME in a scratch folder, then `changes` (nullopt removes).
  Environment environment(const std::map<std::string, std::optional<std::string>>& changes = {}) const {
    Environment env = Engine::currentEnvironment();
    for (const char* name : {"VESK_R143_TEST_HOME", "VESK_R143_TEST_CODE", "VESK_R143_ALLOW_LAB", "VESK_R142_LAB",
                             "VESK_PAIRING_CODE"}) {
      env.erase(name);
    }
    env["HOME"] = home_.path();
    for (const auto& [name, value] : changes) {
      if (value) {
        env[name] = *value;
      } else {
        env.erase(name);
      }
    }
    return env;
  }

  CliResult run(const std::vector<std::string>& arguments, const Environment& env,
                const std::string& program = kProgram) const {
    ScratchFolder capture;
    std::vector<std::string> shell = {"-c", "out=$1; err=$2; shift 2; exec \"$@\" >\"$out\" 2>\"$err\"", "sh",
                                      capture / "out", capture / "err", program};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    const Engine::RunResult r = Engine::run("/bin/sh", shell, env, capture.path());
    return CliResult{r.status, readFile(capture / "out").value_or("?"), readFile(capture / "err").value_or("?")};
  }

  // A copy of the program and its payload in the same relative tree.
  std::string copyProgram(const ScratchFolder& into) const {
    const fs::path built = fs::path(kProgram).parent_path().parent_path();
    fs::create_directories(into / "bin");
    fs::create_directories(into / "share/vesk");
    fs::copy(kProgram, into / "bin/VESKSetup");
    fs::copy(built / "share/vesk/payload", into / "share/vesk/payload", fs::copy_options::recursive);
    return into / "bin/VESKSetup";
  }

  ScratchFolder home_;
};

TEST_F(CliTest, SelfTestOnTheBundledPayload) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--self-test"}, {"--self-test", "--lab-install"}, {"--lab-install", "--self-test"}}) {
    // The lab variables would let a lab install through: the self-test wins.
    const CliResult r = run(arguments, environment({{"VESK_R143_ALLOW_LAB", "1"},
                                                    {"VESK_R143_TEST_HOME", home_.path()},
                                                    {"VESK_R143_TEST_CODE", "AB-12"}}));
    EXPECT_EQ(r.status, 0) << arguments.size();
    EXPECT_EQ(r.out, kIntegrityOk);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(fs::exists(home_ / ".vesk"));
}

TEST_F(CliTest, SelfTestPassesUnderAParentThatIgnoresChildSignals) {
  // An ignored SIGCHLD survives exec; the program must not let it make its
  // own children unreapable. (dash's trap does not pass the ignoring on.)
  const Engine::RunResult r =
      Engine::run("/bin/bash", {"-c", "trap '' CHLD; exec \"$0\" --self-test", kProgram}, environment());
  EXPECT_EQ(r, (Engine::RunResult{0, kIntegrityOk}));
}

TEST_F(CliTest, PayloadIsFoundBesideTheProgram) {
  ScratchFolder tree;
  const std::string copy = copyProgram(tree);
  EXPECT_EQ(run({"--self-test"}, environment(), copy).out, kIntegrityOk);

  writeFile(tree / "share/vesk/payload/README.md", readFile(tree / "share/vesk/payload/README.md").value() + " ");
  const CliResult damaged = run({"--self-test"}, environment(), copy);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.out, kIntegrityFailed);
  EXPECT_EQ(damaged.err, "");

  // A damaged payload outranks the unacceptable (empty) test home.
  const CliResult lab = run({"--lab-install"}, environment({{"VESK_R143_ALLOW_LAB", "1"},
                                                            {"VESK_R143_TEST_HOME", ""},
                                                            {"VESK_R143_TEST_CODE", "AB-12"}}),
                            copy);
  EXPECT_EQ(lab.status, 1);
  EXPECT_EQ(lab.out, "R143_NATIVE_LAB_FAIL Release file verification failed\n");

  fs::remove_all(tree / "share/vesk/payload");
  EXPECT_EQ(run({"--self-test"}, environment(), copy).out, kIntegrityFailed);
}

struct RefusalCase {
  const char* name;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
  std::optional<std::string> home;  // nullopt: the variable is absent
  std::optional<std::string> code;
  std::optional<std::string> allow;
};

class LabRefusalTest : public CliTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LabRefusalTest, AllRefusalsLookTheSame) {
  ScratchFolder testHome("/tmp/vesk-r143-XXXXXX");
  const RefusalCase& c = GetParam();
  const CliResult r = run({"--lab-install"}, environment({{"VESK_R143_TEST_HOME", c.home ? testHome.path() : c.home},
                                                         {"VESK_R143_TEST_CODE", c.code},
                                                         {"VESK_R143_ALLOW_LAB", c.allow}}));
  EXPECT_EQ(r.status, 73);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "R143_LAB_DENIED\n");
  EXPECT_FALSE(fs::exists(testHome / ".vesk"));
}

const std::string kSet = "set";

INSTANTIATE_TEST_SUITE_P(Cli, LabRefusalTest,
                         ::testing::Values(RefusalCase{"NothingSet", std::nullopt, std::nullopt, std::nullopt},
                                           RefusalCase{"HomeAbsent", std::nullopt, "AB-12", "1"},
                                           RefusalCase{"CodeAbsent", kSet, std::nullopt, "1"},
                                           RefusalCase{"AllowAbsent", kSet, "AB-12", std::nullopt},
                                           RefusalCase{"AllowTrue", kSet, "AB-12", "true"},
                                           RefusalCase{"AllowTrailingBlank", kSet, "AB-12", "1 "},
                                           RefusalCase{"AllowLeadingBlank", kSet, "AB-12", " 1"},
                                           RefusalCase{"AllowEmpty", kSet, "AB-12", ""},
                                           RefusalCase{"AllowYes", kSet, "AB-12", "yes"},
                                           RefusalCase{"CodeEmpty", kSet, "", "1"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CliTest, EmptyTestHomePassesTheChecksAndIsRefusedByTheInstall) {
  const CliResult r = run({"--lab-install"}, environment({{"VESK_R143_ALLOW_LAB", "1"},
                                                          {"VESK_R143_TEST_HOME", ""},
                                                          {"VESK_R143_TEST_CODE", "AB-12"}}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "R143_NATIVE_LAB_FAIL Refusing unsafe test home\n");
  EXPECT_EQ(r.err, "");
}

// The development payload's outcomes, each into a fresh test home.
struct OutcomeCase {
  const char* name;
  friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
  std::string code;
  int status;
  std::string line;
  bool deviceRecord;
};

class LabOutcomeTest : public CliTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(LabOutcomeTest, LineStatusAndWhatIsLeftInTheTestHome) {
  ScratchFolder testHome("/tmp/vesk-r143-XXXXXX");
  const CliResult r = run({"--lab-install"}, environment({{"VESK_R143_ALLOW_LAB", "1"},
                                                         {"VESK_R143_TEST_HOME", testHome.path()},
                                                         {"VESK_R143_TEST_CODE", GetParam().code}}));
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_EQ(r.out, GetParam().line + "\n");
  EXPECT_EQ(r.err, "");

  const std::optional<std::string> record = readFile(testHome / ".vesk/state/device.json");
  EXPECT_EQ(record.has_value(), GetParam().deviceRecord);
  if (record) {
    EXPECT_EQ(record->find(GetParam().code), std::string::npos) << "the code is never stored: " << *record;
    EXPECT_NE(record->find("\"lab\":true"), std::string::npos) << *record;
  }
  // Everything the install wrote is below <test home>/.vesk.
  for (const auto& entry : fs::directory_iterator(testHome.path())) {
    EXPECT_EQ(entry.path().filename(), ".vesk");
  }
  EXPECT_FALSE(fs::exists(home_ / ".vesk")) << "HOME of the program itself is left alone";
}

const std::string kFail = "R143_NATIVE_LAB_FAIL ";
INSTANTIATE_TEST_SUITE_P(
    Cli, LabOutcomeTest,
    ::testing::Values(
        OutcomeCase{"Installed", "AB-12", 0, "R143_NATIVE_LAB_PASS", true},
        OutcomeCase{"Expired", "EXPIRED-7", 1,
                    kFail + "The pairing code was rejected or expired. Get a fresh code and try again.", false},
        OutcomeCase{"Existing", "EXISTING", 1,
                    kFail + "An existing VESK installation was detected. Nothing was replaced.", false},
        OutcomeCase{"Damaged", "DAMAGED", 1, kFail + "Installation files failed the integrity check.", false},
        OutcomeCase{"Unhealthy", "UNHEALTHY", 1,
                    kFail + "VESK installed, but connection health could not be verified. Do not reinstall.", true},
        OutcomeCase{"NoMarker", "NOMARKER", 1,
                    kFail + "Setup could not finish (error 0). Review the protected setup logs.", false},
        OutcomeCase{"Fail3", "FAIL-3", 1,
                    kFail + "Setup could not finish (error 3). Review the protected setup logs.", false},
        OutcomeCase{"Fail11", "FAIL-11", 1, kFail + "Installation files failed the integrity check.", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(CliTest, LabCodeIsPassedUntrimmedAndASecondInstallFindsTheFirst) {
  const auto install = [this](const std::string& testHome, const std::string& code) {
    return run({"--lab-install"}, environment({{"VESK_R143_ALLOW_LAB", "1"},
                                               {"VESK_R143_TEST_HOME", testHome},
                                               {"VESK_R143_TEST_CODE", code}}));
  };
  ScratchFolder plain("/tmp/vesk-r143-XXXXXX");
  ScratchFolder padded("/tmp/vesk-r143-XXXXXX");
  ASSERT_EQ(install(plain.path(), "AB-12").out, "R143_NATIVE_LAB_PASS\n");
  ASSERT_EQ(install(padded.path(), " AB-12 ").out, "R143_NATIVE_LAB_PASS\n");
  const auto pairing = [](const std::string& record) { return record.substr(record.find("sha256:")); };
  EXPECT_NE(pairing(readFile(plain / ".vesk/state/device.json").value_or("sha256:")),
            pairing(readFile(padded / ".vesk/state/device.json").value_or("sha256:")));

  const CliResult again = install(plain.path(), "CD-34");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "R143_NATIVE_LAB_FAIL An existing VESK installation was detected. Nothing was replaced.\n");
}

TEST_F(CliTest, LabInstallRefusesALinkedLogFile) {
  ScratchFolder testHome("/tmp/vesk-r143-XXXXXX");
  ScratchFolder elsewhere;
  writeFile(elsewhere / "victim", "untouched\n");
  fs::create_directories(testHome / ".vesk/logs");
  fs::create_symlink(elsewhere / "victim", testHome / ".vesk/logs/install.log");
  const CliResult r = run({"--lab-install"}, environment({{"VESK_R143_ALLOW_LAB", "1"},
                                                         {"VESK_R143_TEST_HOME", testHome.path()},
                                                         {"VESK_R143_TEST_CODE", "AB-12"}}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kFail + "Setup could not finish (error 3). Review the protected setup logs.\n");
  EXPECT_EQ(readFile(elsewhere / "victim"), "untouched\n");
  EXPECT_FALSE(fs::exists(testHome / ".vesk/state/device.json"));
}

#if !VESK_HAVE_WINDOW
// Built without the window, the window mode is a stand-in that prints
// nothing: what is visible is that no command-line mode ran.
TEST_F(CliTest, UnrecognisedSwitchesOpenTheWindow) {
  const Environment env = environment({{"VESK_R143_ALLOW_LAB", "1"},
                                       {"VESK_R143_TEST_HOME", ""},
                                       {"VESK_R143_TEST_CODE", "AB-12"}});
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {"--Self-Test"}, {"--self-test=1"}, {"--LAB-INSTALL", "--lab-install=1"}}) {
    const CliResult r = run(arguments, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}
#endif

}  // namespace
}  // namespace vesk::setup
