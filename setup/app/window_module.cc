#include "setup/app/window_module.h"

#include <dlfcn.h>

#include "setup/app/window_entry.h"
#include "setup/engine/program_folder.h"

namespace vesk::setup {
namespace {

int unavailable(std::ostream& err, const char* reason) {
  err << "VESKSetup: the setup window cannot be opened: " << (reason != nullptr ? reason : "unknown error") << "\n";
  err.flush();
  return kWindowUnavailableStatus;
}

}  // namespace

std::string windowModulePath() { return Engine::programFolder() + "/" + kWindowModule; }

int runWindowModule(int argc, char** argv, std::ostream& err) {
  // The path always holds a slash, so dlopen() takes it as it is and never
  // searches LD_LIBRARY_PATH, the run path or the cache for it. RTLD_NOW: a
  // module that lacks a symbol fails here, with the loader's message, rather
  // than part way through the window. RTLD_LOCAL: its symbols (and Qt's)
  // stay out of the way of anything loaded later.
  const std::string path = windowModulePath();
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return unavailable(err, ::dlerror());
  void* entry = ::dlsym(module, kWindowEntryName);
  if (entry == nullptr) return unavailable(err, ::dlerror());
  // Never closed: Qt leaves threads and handlers behind that outlive exec().
  return reinterpret_cast<WindowEntry>(entry)(argc, argv);
}

}  // namespace vesk::setup
