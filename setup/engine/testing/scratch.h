// Throw-away folders and files for the setup tests. Everything lives under
// /tmp in folders made by mkdtemp and is removed again; nothing touches the
// real home folder.
#ifndef VESK_SETUP_ENGINE_TESTING_SCRATCH_H_
#define VESK_SETUP_ENGINE_TESTING_SCRATCH_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk::setup::testing {

// A folder made by mkdtemp from `pattern` (which must end in XXXXXX),
// removed with everything in it when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& pattern = "/tmp/vesk-setup-test-XXXXXX");
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes `content` to `path`, making missing parent folders, with `mode`.
void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644);
std::optional<std::string> readFile(const std::string& path);

// A payload folder: the given files (relative path, content, mode) and a
// manifest of all of them made by the real checksum tool.
struct PayloadFile {
  std::string path;
  std::string content;
  mode_t mode = 0644;
};
void writePayload(const std::string& folder, const std::vector<PayloadFile>& files);

// Sets (or with nullopt removes) one variable of this process for the life
// of the object, then restores what was there.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value);
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable();

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace vesk::setup::testing

#endif  // VESK_SETUP_ENGINE_TESTING_SCRATCH_H_
