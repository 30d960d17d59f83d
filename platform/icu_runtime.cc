#include "platform/icu_runtime.h"

#include <dlfcn.h>
#include <unicode/uvernum.h>

namespace vesk::platform {
namespace {

// The versioned name ICU's headers give a function (u_strToLower becomes
// u_strToLower_72): the name the library exports.
#define VESK_ICU_NAME2(name) #name
#define VESK_ICU_NAME(name) VESK_ICU_NAME2(name)

template <typename F>
bool resolve(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(::dlsym(library, name));
  return *out != nullptr;
}

IcuFunctions* load() {
  // The soname of the ICU the build was compiled against: its functions
  // carry that version in their names, so no other ICU would do.
  void* library = ::dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static IcuFunctions f;
  if (resolve(library, VESK_ICU_NAME(u_strFromUTF8WithSub), &f.fromUtf8) &&
      resolve(library, VESK_ICU_NAME(u_strToUTF8WithSub), &f.toUtf8) &&
      resolve(library, VESK_ICU_NAME(u_strToLower), &f.toLower) &&
      resolve(library, VESK_ICU_NAME(ubrk_open), &f.breakOpen) &&
      resolve(library, VESK_ICU_NAME(ubrk_next), &f.breakNext) &&
      resolve(library, VESK_ICU_NAME(ubrk_close), &f.breakClose)) {
    return &f;
  }
  ::dlclose(library);
  return nullptr;
}

}  // namespace

const IcuFunctions* icuFunctions() {
  // Loaded (or found missing) once: the library stays for the process.
  static const IcuFunctions* const functions = load();
  return functions;
}

}  // namespace vesk::platform
