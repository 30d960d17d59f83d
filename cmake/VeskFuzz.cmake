# vesk_fuzz_target(<name>
#                  SOURCES <file>...
#                  [INSTRUMENT <library>...]
#                  [SANITIZE <library>...]
#                  [LIBS <library>...])
#
# A libFuzzer executable <name>, built from SOURCES into <build>/fuzz with
# -fsanitize=fuzzer,address,undefined (undefined behaviour stops the run).
# Does nothing unless VESK_FUZZ is on, so callers need no guard of their own.
#
#   INSTRUMENT  libraries the fuzzer explores: compiled with its coverage
#               (fuzzer-no-link) and the sanitizers, and linked to <name>.
#   SANITIZE    libraries that are the fuzzer's stage rather than its subject
#               (an in-memory world): the sanitizers without coverage, so the
#               fuzzer's bookkeeping follows the code under test; linked too.
#   LIBS        anything else <name> links, as it is.
#
# A library may be given to several fuzz targets, always in the same role;
# its flags are added once. Whatever else links an instrumented or sanitized
# library gets the sanitizer runtimes at link time through it.

# Gives `library` the flags of `role` (INSTRUMENT or SANITIZE) once.
function(vesk_fuzz_prepare_library library role)
  get_target_property(done ${library} VESK_FUZZ_ROLE)
  if(done STREQUAL role)
    return()
  elseif(done)
    message(FATAL_ERROR "${library} is fuzzed as ${done} and as ${role}")
  endif()
  set_property(TARGET ${library} PROPERTY VESK_FUZZ_ROLE ${role})
  if(role STREQUAL "INSTRUMENT")
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  else()
    target_compile_options(${library} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  endif()
  target_link_options(${library} INTERFACE -fsanitize=address,undefined)
endfunction()

function(vesk_fuzz_target name)
  if(NOT VESK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;INSTRUMENT;SANITIZE;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "vesk_fuzz_target(${name}): no SOURCES")
  endif()
  foreach(library IN LISTS ARG_INSTRUMENT)
    vesk_fuzz_prepare_library(${library} INSTRUMENT)
  endforeach()
  foreach(library IN LISTS ARG_SANITIZE)
    vesk_fuzz_prepare_library(${library} SANITIZE)
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_INSTRUMENT} ${ARG_SANITIZE} ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
