/*
 * Ignores its arguments and ends at once with status 0.
 */
#include "setup/app/window_stand_in.h"

namespace vesk::setup {

int runWindow(int, char**) { return 0; }

}  // namespace vesk::setup
