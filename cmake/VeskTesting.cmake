include(GoogleTest)

# Everything the unit tests need, so that a build tree can build just them
# (the sanitizer build does: `cmake --build <dir> --target vesk_unit_tests`).
add_custom_target(vesk_unit_tests)

# End-to-end tests that run the tools log every reply here (ENVIRONMENT
# VESK_REPLY_LOG, FIXTURES_REQUIRED vesk_replies); tests/schema checks the
# log against the tools' JSON Schemas after them.
set(VESK_REPLY_LOG ${CMAKE_BINARY_DIR}/reply-log)

# One precompiled header per kind of test, compiled once and reused by every
# test of that kind (a header per test executable cost a full GoogleTest
# parse each). Kinds: "unit" (GoogleTest, GoogleMock), "qt" (the same for
# tests that link Qt, which builds position-independent code), "e2e"
# (GoogleTest and nlohmann/json).
# -Winvalid-pch turns a silently ignored header into a build failure when
# VESK_WERROR is on, so a test whose flags drift from its kind is noticed.
function(vesk_pch_holder kind)
  set(holder vesk_pch_${kind})
  if(TARGET ${holder})
    return()
  endif()
  set(stub ${CMAKE_BINARY_DIR}/pch/${kind}.cc)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// Compiles the shared precompiled header of the ${kind} tests.\n")
  add_library(${holder} OBJECT ${stub})
  target_link_libraries(${holder} PRIVATE GTest::gtest GTest::gmock)
  if(kind STREQUAL "qt")
    target_link_libraries(${holder} PRIVATE Qt6::Core)
    target_precompile_headers(${holder} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <QObject> <QString>)
  elseif(kind STREQUAL "e2e")
    target_link_libraries(${holder} PRIVATE nlohmann_json::nlohmann_json)
    target_precompile_headers(${holder} PRIVATE <gtest/gtest.h> <nlohmann/json.hpp>)
  else()
    target_precompile_headers(${holder} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endfunction()

# vesk_test_pch(target kind): reuse the shared header of that kind.
function(vesk_test_pch target kind)
  vesk_pch_holder(${kind})
  target_precompile_headers(${target} REUSE_FROM vesk_pch_${kind})
  target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()

# vesk_unit_test(name SOURCES ... LIBS ... [DEFINITIONS ...] [DEPENDS ...])
# A GoogleTest executable that needs no display and no session bus. The
# sanitizer build runs exactly the tests labelled "unit". Nothing is built
# when BUILD_TESTING is off.
function(vesk_unit_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINITIONS;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  set(kind unit)
  if(ARG_LIBS MATCHES "Qt6::|vesk_setup_state|vesk_setup_window")
    set(kind qt)
  endif()
  vesk_test_pch(${name} ${kind})
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  add_dependencies(vesk_unit_tests ${name})
endfunction()
