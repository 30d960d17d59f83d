// The window module's only exported symbol (setup/app/window_entry.h).
// Everything else in the module, the static libraries it is linked from
// included, stays hidden.
#include "setup/app/window_entry.h"
#include "setup/window/run_window.h"

extern "C" __attribute__((visibility("default"))) int vesk_setup_window_main(int argc, char** argv) {
  return vesk::setup::runWindow(argc, argv);
}
