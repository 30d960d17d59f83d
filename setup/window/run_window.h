// runWindow: the window mode of VESKSetup.
//
// Creates the application, registers the bundled fonts, opens the first setup
// window and runs the event loop. The application ends when every window has
// been closed and no install is running any more; an install that is still
// running when the last window closes is waited for, so its result is
// delivered before the process exits. Returns the event loop's exit status,
// or 1 when the window cannot be created.
#ifndef VESK_SETUP_WINDOW_RUN_WINDOW_H_
#define VESK_SETUP_WINDOW_RUN_WINDOW_H_

namespace vesk::setup {

int runWindow(int argc, char** argv);

}  // namespace vesk::setup

#endif  // VESK_SETUP_WINDOW_RUN_WINDOW_H_
