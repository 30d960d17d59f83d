// VESKSetup's command-line modes, run as the built program with its bundled
// payload (or a copy of program and payload), from an unrelated folder and
// with HOME pointing into a throw-away folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "setup/engine/command_modes.h"
#include "setup/engine/run.h"
#include "setup/engine/testing/scratch.h"

namespace vesk::setup {
namespace {

namespace fs = std::filesystem;
using Engine::Environment;
using testing::readFile;
using testing::ScratchFolder;
using testing::writeFile;

// The path has to be absolute, because run starts the program from a scratch folder. It also has
// to end in a folder plus the file name, since copyProgram goes up two levels from it to find the
// payload.
const std::string kProgram = VESK_SETUP_PROGRAM;
// The tests compare the whole of standard output with this text, final newline included, so an
// extra line or a changed field order fails them.
const std::string kIntegrityOk = "{\"ok\":true,\"detail\":\"integrity-ok\"}\n";
const std::string kIntegrityFailed = "{\"ok\":false,\"detail\":\"integrity-failed\"}\n";

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// GoogleTest builds a new fixture object for each test, so home_ is a different folder every time
// and nothing one test leaves in HOME reaches the next.
class CliTest : public ::testing::Test {
 protected:
  // This process's environment without any lab or pairing variable, with
  // HOME in a scratch folder, then `changes` (nullopt removes).
  Environment environment(const std::map<std::string, std::optional<std::string>>& changes = {}) const {
    // The order of the steps matters: inherited lab variables go first, then HOME is replaced,
    // then the changes are applied. A test can therefore put back a variable that was just erased,
    // such as VESK_R143_TEST_CODE with "AB-12", or override HOME itself.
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
        // An absent variable and an empty one are different inputs for the program, so nullopt
        // erases the entry while "" stores an empty value.
        env.erase(name);
      }
    }
    return env;
  }

  // Runs `program` from `directory` (a fresh scratch folder by default).
  CliResult run(const std::vector<std::string>& arguments, const Environment& env,
                const std::string& program = kProgram, const std::optional<std::string>& directory = {}) const {
    // The capture folder has to outlive the run and both reads in the return statement. It also
    // serves as the working directory when the caller names none.
    ScratchFolder capture;
    // RunResult has one output text, so the shell sends the two streams to separate files. "sh"
    // becomes $0, the two files $1 and $2, and after "shift 2" the quoted "$@" is the program with
    // its arguments, blanks intact. Because of exec the program replaces the shell, and the status
    // is its own.
    std::vector<std::string> shell = {"-c", "out=$1; err=$2; shift 2; exec \"$@\" >\"$out\" 2>\"$err\"", "sh",
                                      capture / "out", capture / "err", program};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    const Engine::RunResult r = Engine::run("/bin/sh", shell, env, directory.value_or(capture.path()));
    // A capture file that cannot be read gives "?", which differs from the empty text, so a failed
    // redirection cannot pass for a program that printed nothing.
    return CliResult{r.status, readFile(capture / "out").value_or("?"), readFile(capture / "err").value_or("?")};
  }

  // A copy of the program and its payload in the same relative tree, with
  // no window module.
  std::string copyProgram(const ScratchFolder& into) const {
    // Two steps up from <root>/bin/VESKSetup is <root>, below which share/vesk/payload lies. The
    // copy keeps that layout because the program looks for its payload relative to itself.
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
  // The switch is tried alone and on either side of --lab-install, so a result that depended on
  // argument order would show up here.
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
  // home_ is both HOME and the lab test home in these runs, so this one check covers an install
  // into either.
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

  // One added blank keeps the file name and leaves the text readable, so only a check of the
  // contents can notice it. value() throws if the payload has no README.md, which stops the test
  // rather than damaging nothing.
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
  // With an intact payload the same three variables give "Refusing unsafe test home" instead, so
  // this line shows that the files are verified before the home is judged.
  EXPECT_EQ(lab.out, "R143_NATIVE_LAB_FAIL Release file verification failed\n");

  fs::remove_all(tree / "share/vesk/payload");
  // A missing payload gives the same answer as a changed one, not a separate message.
  EXPECT_EQ(run({"--self-test"}, environment(), copy).out, kIntegrityFailed);
}

struct RefusalCase {
  const char* name;
  // GoogleTest finds this function by argument-dependent lookup and prints the case's name in
  // failure messages instead of the raw bytes of the struct.
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
  // Only presence counts here: the test replaces a present value with the path of its own fresh
  // folder.
  std::optional<std::string> home;  // nullopt: the variable is absent
  std::optional<std::string> code;
  std::optional<std::string> allow;
};

class LabRefusalTest : public CliTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LabRefusalTest, AllRefusalsLookTheSame) {
  // This is the template that the successful installs use as well, so the folder gives no reason
  // for a refusal and only the variables do.
  ScratchFolder testHome("/tmp/vesk-r143-XXXXXX");
  const RefusalCase& c = GetParam();
  const CliResult r = run({"--lab-install"}, environment({{"VESK_R143_TEST_HOME", c.home ? testHome.path() : c.home},
                                                         {"VESK_R143_TEST_CODE", c.code},
                                                         {"VESK_R143_ALLOW_LAB", c.allow}}));
  // The number is written out to pin what a calling script sees. A later test compares the same
  // refusal with Engine::kLabDeniedStatus, so the two have to stay equal.
  EXPECT_EQ(r.status, 73);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "R143_LAB_DENIED\n");
  // A refusal comes before anything is created in the test home.
  EXPECT_FALSE(fs::exists(testHome / ".vesk"));
}

// This only marks the home as present. Its text never reaches the program.
const std::string kSet = "set";

// After the first case, each one departs in a single point from the accepted combination of a
// home, the code "AB-12" and the permission "1". The values "1 " and " 1" show that the permission
// is compared without trimming. The names become part of the test names, so they must be unique
// and free of blanks and punctuation.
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

// An empty home counts as set. An absent one ends with status 73 and a line on standard error,
// while this one gets as far as the install and fails with status 1 and a line on standard output.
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
  // The full standard output without its newline, which the test adds.
  std::string line;
  // Whether .vesk/state/device.json exists after the run. This does not follow from the status:
  // the unhealthy case fails with 1 and still leaves the record.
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

  // readFile gives nullopt for a missing file, so one call answers both whether the record exists
  // and what it holds.
  const std::optional<std::string> record = readFile(testHome / ".vesk/state/device.json");
  EXPECT_EQ(record.has_value(), GetParam().deviceRecord);
  if (record) {
    // The code itself is searched for, so it may not appear anywhere in the record, not even
    // inside a longer value.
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
// The pairing code selects the outcome in the development payload. FAIL-3 ends in the general
// sentence with its number, while FAIL-11 gets the same sentence as DAMAGED. NOMARKER shows that
// error 0 alone is not success: the status is still 1.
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
  // The lambda captures this because run and environment are members of the fixture.
  const auto install = [this](const std::string& testHome, const std::string& code) {
    return run({"--lab-install"}, environment({{"VESK_R143_ALLOW_LAB", "1"},
                                               {"VESK_R143_TEST_HOME", testHome},
                                               {"VESK_R143_TEST_CODE", code}}));
  };
  ScratchFolder plain("/tmp/vesk-r143-XXXXXX");
  ScratchFolder padded("/tmp/vesk-r143-XXXXXX");
  // These two are assertions because the comparison below needs a record from both installs.
  ASSERT_EQ(install(plain.path(), "AB-12").out, "R143_NATIVE_LAB_PASS\n");
  ASSERT_EQ(install(padded.path(), " AB-12 ").out, "R143_NATIVE_LAB_PASS\n");
  // Cuts the record from "sha256:" to its end. Without that text find gives npos and substr
  // throws, hence the fallback at the calls. If both records were missing, both sides would be
  // "sha256:" and the inequality would fail.
  const auto pairing = [](const std::string& record) { return record.substr(record.find("sha256:")); };
  EXPECT_NE(pairing(readFile(plain / ".vesk/state/device.json").value_or("sha256:")),
            pairing(readFile(padded / ".vesk/state/device.json").value_or("sha256:")));

  // A new code is used, so the refusal is due to the installation already there and not to a
  // repeated code.
  const CliResult again = install(plain.path(), "CD-34");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "R143_NATIVE_LAB_FAIL An existing VESK installation was detected. Nothing was replaced.\n");
}

TEST_F(CliTest, LabInstallRefusesALinkedLogFile) {
  ScratchFolder testHome("/tmp/vesk-r143-XXXXXX");
  ScratchFolder elsewhere;
  writeFile(elsewhere / "victim", "untouched\n");
  // The folder must exist before the link can be put in it. The bare .vesk/logs tree does not
  // count as an installation, since the run below reports error 3 and not an existing one.
  fs::create_directories(testHome / ".vesk/logs");
  fs::create_symlink(elsewhere / "victim", testHome / ".vesk/logs/install.log");
  const CliResult r = run({"--lab-install"}, environment({{"VESK_R143_ALLOW_LAB", "1"},
                                                         {"VESK_R143_TEST_HOME", testHome.path()},
                                                         {"VESK_R143_TEST_CODE", "AB-12"}}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kFail + "Setup could not finish (error 3). Review the protected setup logs.\n");
  // The target keeps its text, so the installer neither wrote through the link nor emptied the
  // file behind it.
  EXPECT_EQ(readFile(elsewhere / "victim"), "untouched\n");
  EXPECT_FALSE(fs::exists(testHome / ".vesk/state/device.json"));
}

// The window module, at its one place relative to a program in `tree/bin`.
std::string moduleIn(const ScratchFolder& tree) { return tree / ("bin/" + std::string(VESK_WINDOW_MODULE)); }

// copy_file throws when the target exists, so a tree can receive its module only once.
void placeModule(const std::string& module, const std::string& at) {
  fs::create_directories(fs::path(at).parent_path());
  fs::copy_file(module, at);
}

// The recording module writes this to standard error as soon as it is loaded, before its entry is
// looked up, so the text reveals even a load that fails afterwards.
const std::string kLoaded = "window module loaded\n";
const std::string kUnavailable = "VESKSetup: the setup window cannot be opened: ";

TEST_F(CliTest, CommandLineModesNeverLoadTheWindowModule) {
  ScratchFolder tree;
  const std::string program = copyProgram(tree);
  ScratchFolder testHome("/tmp/vesk-r143-XXXXXX");
  const Environment lab = environment({{"VESK_R143_ALLOW_LAB", "1"},
                                       {"VESK_R143_TEST_HOME", testHome.path()},
                                       {"VESK_R143_TEST_CODE", "AB-12"}});
  // Without any module, and with a module that would announce its loading.
  for (const bool withModule : {false, true}) {
    if (withModule) placeModule(VESK_RECORDING_WINDOW, moduleIn(tree));
    EXPECT_EQ(run({"--self-test"}, environment(), program).out, kIntegrityOk) << withModule;
    // In the second pass an empty standard error is the actual proof, because loading the module
    // would have printed kLoaded there.
    EXPECT_EQ(run({"--self-test"}, environment(), program).err, "") << withModule;
    const CliResult refused = run({"--lab-install"}, environment(), program);
    EXPECT_EQ(refused.status, Engine::kLabDeniedStatus);
    EXPECT_EQ(refused.err, "R143_LAB_DENIED\n") << withModule;
    // Removes the install of the first pass, which would otherwise make the second one fail as an
    // existing installation. In the first pass there is nothing to remove, and remove_all accepts
    // that.
    fs::remove_all(testHome / ".vesk");
    const CliResult installed = run({"--lab-install"}, lab, program);
    EXPECT_EQ(installed.status, 0) << withModule;
    EXPECT_EQ(installed.out, "R143_NATIVE_LAB_PASS\n") << withModule;
    EXPECT_EQ(installed.err, "") << withModule;
  }
}

TEST_F(CliTest, UnrecognisedSwitchesOpenTheWindowWithTheArguments) {
  ScratchFolder tree;
  const std::string program = copyProgram(tree);
  placeModule(VESK_RECORDING_WINDOW, moduleIn(tree));
  // The permission and code are valid but the home is empty, so a switch wrongly taken for
  // --lab-install would end with status 1 and a failure line instead of opening the window.
  const Environment env = environment({{"VESK_R143_ALLOW_LAB", "1"},
                                       {"VESK_R143_TEST_HOME", ""},
                                       {"VESK_R143_TEST_CODE", "AB-12"}});
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {"--Self-Test"}, {"--self-test=1"}, {"--LAB-INSTALL", "--lab-install=1"}}) {
    const CliResult r = run(arguments, env, program);
    // The module prints a heading and then one argument per line, without the program name. For
    // the last case that is "window module", "--LAB-INSTALL" and "--lab-install=1".
    std::string handed = "window module\n";
    for (const std::string& argument : arguments) handed += argument + "\n";
    // The module's own result becomes the exit status. It differs from the 0, 1 and 73 of the
    // other paths, so it cannot be mistaken for one of them.
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(r.out, handed);
    EXPECT_EQ(r.err, kLoaded);
  }
}

// What stands at the module's place, and what the loader's message must
// name besides the place.
struct UnusableModuleCase {
  const char* name;
  friend void PrintTo(const UnusableModuleCase& c, std::ostream* os) { *os << c.name; }
  // Receives the full path where the module is expected and puts the unusable thing there, or
  // nothing at all.
  std::function<void(const std::string& at)> place;
  // A part of the dynamic loader's own wording, so these texts depend on the platform's C library.
  std::string reason;
};

class UnusableModuleTest : public CliTest, public ::testing::WithParamInterface<UnusableModuleCase> {};

TEST_P(UnusableModuleTest, WindowModeFailsWithOneLineAndStatusOne) {
  ScratchFolder tree;
  const std::string program = copyProgram(tree);
  GetParam().place(moduleIn(tree));
  const CliResult r = run({}, environment(), program);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // One line naming the module's real place and what is wrong with it.
  const std::string loadedFirst = GetParam().reason == "undefined symbol" ? kLoaded : "";
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  ASSERT_EQ(r.err.rfind(loadedFirst + kUnavailable, 0), 0u) << r.err;
  // The "/bin/../" remains because the module's path is appended to the program's real folder
  // without being normalised. canonical resolves links in the scratch path, as the program does
  // for its own.
  EXPECT_NE(r.err.find(fs::canonical(tree.path()).string() + "/bin/../"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(GetParam().reason), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), loadedFirst.empty() ? 1 : 2) << r.err;
}

// The padding in NotAnObject makes the file 211 bytes long, more than an ELF header needs, so the
// loader rejects its contents and not its length, which the Empty case covers.
INSTANTIATE_TEST_SUITE_P(
    Cli, UnusableModuleTest,
    ::testing::Values(
        UnusableModuleCase{"Absent", [](const std::string&) {}, "No such file"},
        UnusableModuleCase{"Folder", [](const std::string& at) { fs::create_directories(at); }, "Is a directory"},
        UnusableModuleCase{"Empty", [](const std::string& at) { writeFile(at, ""); }, "file too short"},
        UnusableModuleCase{"NotAnObject", [](const std::string& at) { writeFile(at, "#!/bin/sh\n" + std::string(200, '#') + "\n", 0755); },
                           "invalid ELF header"},
        UnusableModuleCase{"WithoutTheEntry",
                           [](const std::string& at) { placeModule(VESK_ENTRYLESS_WINDOW, at); },
                           "undefined symbol"}),
    [](const auto& info) { return info.param.name; });

// Nothing from outside the program chooses the module: a tree without one
// fails the same way whatever a decoy tree, the current folder, the library
// search path or the name the program was started by offer instead.
TEST_F(CliTest, WindowModuleComesOnlyFromBesideTheProgramsRealFile) {
  ScratchFolder tree;
  const std::string program = copyProgram(tree);
  ScratchFolder decoy;
  placeModule(VESK_RECORDING_WINDOW, moduleIn(decoy));
  const std::string decoyFolder = fs::path(moduleIn(decoy)).parent_path();
  // A second copy lies directly in the decoy's root under its bare file name, where a search by
  // name through the current folder or a library path would find it.
  placeModule(VESK_RECORDING_WINDOW, decoy / fs::path(VESK_WINDOW_MODULE).filename().string());
  // Has to follow placeModule, which creates the decoy's bin folder on its way to the module.
  fs::create_symlink(program, decoy / "bin/VESKSetup");

  struct Start {
    const char* name;
    std::string program;
    std::string directory;
    std::map<std::string, std::optional<std::string>> variables;
  };
  const std::string decoyBin = decoy / "bin";
  // Each start offers the decoy by another route. With "./VESKSetup" the shell resolves the name
  // in decoyBin and reaches the link there, so both the name and the current folder point to the
  // wrong tree.
  for (const Start& start : std::vector<Start>{
           {"plain", program, "/", {}},
           {"through a link in the decoy tree", decoy / "bin/VESKSetup", "/", {}},
           {"by a relative name from the decoy's bin", "./VESKSetup", decoyBin, {}},
           {"from the decoy's folders", program, decoyBin, {}},
           {"with search paths into the decoy",
            program,
            decoy.path(),
            {{"LD_LIBRARY_PATH", decoyFolder + ":" + decoy.path()},
             {"QT_PLUGIN_PATH", decoyFolder},
             {"QML_IMPORT_PATH", decoyFolder},
             {"PATH", decoyBin}}},
       }) {
    const CliResult r = run({}, environment(start.variables), start.program, start.directory);
    EXPECT_EQ(r.status, 1) << start.name;
    EXPECT_EQ(r.out, "") << start.name;
    // The error has to be the very first text. Had a decoy been loaded, kLoaded would stand before
    // it.
    EXPECT_EQ(r.err.rfind(kUnavailable, 0), 0u) << start.name << ": " << r.err;
    EXPECT_NE(r.err.find(fs::canonical(tree.path()).string()), std::string::npos) << start.name << ": " << r.err;
  }

  // The other way round: the link's own tree lacks a module, the real one
  // has it.
  ScratchFolder real;
  const std::string realProgram = copyProgram(real);
  placeModule(VESK_RECORDING_WINDOW, moduleIn(real));
  ScratchFolder linkTree;
  fs::create_directories(linkTree / "bin");
  fs::create_symlink(realProgram, linkTree / "bin/VESKSetup");
  // The argument "x" is no switch, so it selects the window and shows that arguments also arrive
  // when the program is started through a link.
  const CliResult linked = run({"x"}, environment(), linkTree / "bin/VESKSetup");
  EXPECT_EQ(linked.status, 42);
  EXPECT_EQ(linked.out, "window module\nx\n");
}

}  // namespace
}  // namespace vesk::setup
