include(GoogleTest)

# Everything the unit tests need, so that a build tree can build just them
# (the sanitizer build does: `cmake --build <dir> --target vesk_unit_tests`).
add_custom_target(vesk_unit_tests)

# vesk_unit_test(name SOURCES ... LIBS ...)
# A GoogleTest executable that needs no display and no session bus. The
# sanitizer build runs exactly the tests labelled "unit".
function(vesk_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # GoogleTest's headers dominate the compile time of a test file.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  add_dependencies(vesk_unit_tests ${name})
endfunction()
