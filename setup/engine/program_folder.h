// The folder this program was started from, taken from /proc/self/exe: the
// real file, whatever link or argv[0] it was started through. Resources and
// the window module are found relative to it, never relative to the current
// folder or through a variable.
#ifndef VESK_SETUP_ENGINE_PROGRAM_FOLDER_H_
#define VESK_SETUP_ENGINE_PROGRAM_FOLDER_H_

#include <string>

namespace vesk::setup::Engine {

// The folder of the running executable without a trailing slash, or "" when
// /proc/self/exe cannot be read. Callers append "/..." to it, so even then
// the result stays an absolute path and never names the current folder.
std::string programFolder();

}  // namespace vesk::setup::Engine

#endif  // VESK_SETUP_ENGINE_PROGRAM_FOLDER_H_
