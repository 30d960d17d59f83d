// The window entry of VESKSetup for builds without the Qt window
// (VESK_BUILD_WINDOW=OFF): same signature as setup/window/run_window.h.
#ifndef VESK_SETUP_APP_WINDOW_STAND_IN_H_
#define VESK_SETUP_APP_WINDOW_STAND_IN_H_

namespace vesk::setup {

// Opens nothing, prints nothing and returns 0, so that the command-line
// modes can be built and tested on their own.
int runWindow(int argc, char** argv);

}  // namespace vesk::setup

#endif  // VESK_SETUP_APP_WINDOW_STAND_IN_H_
