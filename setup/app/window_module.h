// The window mode of VESKSetup, loaded on demand.
//
// The setup window and everything it needs (Qt Quick, QML, fonts, some sixty
// shared libraries) live in a shared module that the program loads only when
// the window opens, so the command-line modes start like a small tool.
//
// The module has exactly one place: kWindowModule relative to the folder of
// the program's real file (/proc/self/exe). Nothing from outside the program
// (no variable, no current folder, no library search path, no argv[0]) can
// make it load other code. A missing or unusable module is reported on `err`
// in one line and gives kWindowUnavailableStatus.
#ifndef VESK_SETUP_APP_WINDOW_MODULE_H_
#define VESK_SETUP_APP_WINDOW_MODULE_H_

#include <ostream>
#include <string>

namespace vesk::setup {

// The status of a window that cannot be created, as when the window itself
// fails to load its views.
inline constexpr int kWindowUnavailableStatus = 1;

// The module's path relative to the program's folder (set by the build, the
// same in the build tree and the installed tree).
inline constexpr char kWindowModule[] = VESK_WINDOW_MODULE;

// programFolder() + "/" + kWindowModule.
std::string windowModulePath();

// Loads the module, runs its entry with the arguments and returns its exit
// status. The module stays loaded until the process ends.
int runWindowModule(int argc, char** argv, std::ostream& err);

}  // namespace vesk::setup

#endif  // VESK_SETUP_APP_WINDOW_MODULE_H_
