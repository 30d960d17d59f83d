// Variables that this program sets in its own environment for itself, for
// the toolkit it runs on, and that the installer script must not see. The
// script is handed the environment the program was launched with; a variable
// that was already there at launch keeps its value and is passed on.
//
// Thread safety: any thread; a mutex guards the record.
#ifndef VESK_SETUP_ENGINE_OWN_VARIABLES_H_
#define VESK_SETUP_ENGINE_OWN_VARIABLES_H_

#include <string>
#include <vector>

namespace vesk::setup::Engine {

// Sets `name` to `value` in this process's environment unless it is already
// set (to anything, even empty). Only a variable set here is recorded as the
// program's own. Returns whether it was set here.
bool setOwnVariable(const std::string& name, const std::string& value);

// The names recorded by setOwnVariable(), in the order they were set.
std::vector<std::string> ownVariables();

}  // namespace vesk::setup::Engine

#endif  // VESK_SETUP_ENGINE_OWN_VARIABLES_H_
