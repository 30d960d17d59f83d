// ICU's common library, loaded when the first text operation needs it.
//
// Linking ICU costs every run of a tool its start-up: the dynamic linker maps
// libicuuc, libicudata and libstdc++ and resolves thousands of their symbols,
// although most runs (the status, a window list, a refused press) never
// compare or cut a text. So the tools link no ICU; unicode.cc reaches its C
// functions through this table, filled from the system's library on first
// use. Only ICU's own soname of the version built against is ever opened
// (the dynamic linker's search, never a path from outside), and the same
// functions as a linked ICU would give answer.
#ifndef VESK_PLATFORM_ICU_RUNTIME_H_
#define VESK_PLATFORM_ICU_RUNTIME_H_

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

namespace vesk::platform {

struct IcuFunctions {
  decltype(&::u_strFromUTF8WithSub) fromUtf8 = nullptr;
  decltype(&::u_strToUTF8WithSub) toUtf8 = nullptr;
  decltype(&::u_strToLower) toLower = nullptr;
  decltype(&::ubrk_open) breakOpen = nullptr;
  decltype(&::ubrk_next) breakNext = nullptr;
  decltype(&::ubrk_close) breakClose = nullptr;
};

// The functions, loaded once per process; null when the library or one of
// them cannot be found (then nothing was kept of it).
const IcuFunctions* icuFunctions();

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_ICU_RUNTIME_H_
