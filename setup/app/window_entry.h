// The one function the window module exports and VESKSetup calls: the
// setup window's whole run (setup/window/run_window.h) behind a C name, so
// that the program looks it up by a fixed string with dlsym().
#ifndef VESK_SETUP_APP_WINDOW_ENTRY_H_
#define VESK_SETUP_APP_WINDOW_ENTRY_H_

extern "C" {

// Runs the window with the program's arguments and returns the process's
// exit status. Declared here so that the module's definition is checked
// against the type the program casts the looked-up address to.
int vesk_setup_window_main(int argc, char** argv);

}

namespace vesk::setup {

using WindowEntry = decltype(&vesk_setup_window_main);
inline constexpr char kWindowEntryName[] = "vesk_setup_window_main";

}  // namespace vesk::setup

#endif  // VESK_SETUP_APP_WINDOW_ENTRY_H_
