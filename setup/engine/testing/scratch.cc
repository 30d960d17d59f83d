/*
 * Gives tests a temporary folder, file helpers, a payload with its manifest, and an environment
 * variable that is restored at the end of a scope. The manifest comes from the same checksum tool
 * that preflight() runs, started through run(), so a test that uses it depends on both.
 */
#include "setup/engine/testing/scratch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "setup/engine/preflight.h"
#include "setup/engine/run.h"

namespace vesk::setup::testing {

ScratchFolder::ScratchFolder(const std::string& pattern) {
  std::string buffer = pattern;
  // mkdtemp writes the final name into its argument, hence the copy. On failure path_ stays empty
  // and the destructor removes nothing.
  if (::mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  path_ = buffer;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Tests take execute or write permission away from files; folders need
  // theirs back before their entries can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& content, mode_t mode) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  {
    // The inner scope closes the file before its mode is set and a test runs it; Linux refuses to
    // execute a file that is open for writing.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file) ADD_FAILURE() << "cannot write " << path;
  }
  ::chmod(path.c_str(), mode);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void writePayload(const std::string& folder, const std::vector<PayloadFile>& files) {
  std::vector<std::string> names;
  for (const PayloadFile& file : files) {
    writeFile(folder + "/" + file.path, file.content, file.mode);
    names.push_back(file.path);
  }
  std::vector<std::string> arguments = {"-a", "256"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  // Run inside the folder, so the manifest holds relative names. `files` must not be empty:
  // without names shasum reads standard input.
  const Engine::RunResult digests = Engine::run(Engine::kChecksumTool, arguments, std::nullopt, folder);
  if (digests.status != 0) ADD_FAILURE() << "shasum failed: " << digests.output;
  writeFile(folder + "/" + Engine::kManifestName, digests.output);
}

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied at once, because changing the environment may invalidate the pointer from getenv.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedVariable::~ScopedVariable() {
  // No saved value means the variable was absent, which differs from empty, so it is removed.
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace vesk::setup::testing
