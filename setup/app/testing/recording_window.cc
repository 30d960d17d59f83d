// Stand-in window modules for the loading tests. Loading one writes
// "window module loaded" to standard error, so a test sees whether a module
// was loaded at all. The recording module's entry then writes
// "window module" and the arguments it was handed, one per line, to
// standard output and returns 42. Built with VESK_WITHOUT_ENTRY it is a
// shared object that lacks the entry.
#include <cstdio>

#include "setup/app/window_entry.h"

__attribute__((constructor)) static void announceLoad() { std::fputs("window module loaded\n", stderr); }

#ifndef VESK_WITHOUT_ENTRY
extern "C" __attribute__((visibility("default"))) int vesk_setup_window_main(int argc, char** argv) {
  std::printf("window module\n");
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  std::fflush(stdout);
  return 42;
}
#endif
