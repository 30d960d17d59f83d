# Windows and running applications against real applications on the
# private desktop. One ctest test per executable: the applications are
# started once per suite, not once per case.
foreach(name x11_e2e_test apps_e2e_test pairing_e2e_test)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cc)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE vesk_platform_linux vesk_platform_x11 vesk_desktop_testing GTest::gtest vesk_e2e_main)
  vesk_test_pch(${name} unit)
  target_compile_definitions(${name} PRIVATE VESK_FIXTURE_PATH="$<TARGET_FILE:vesk-fixture>")
  add_test(NAME platform_${name} COMMAND ${name})
  # Activation and stacking are desktop-wide: nothing may run beside them.
  set_tests_properties(platform_${name} PROPERTIES LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE)
endforeach()
# The setup program's Qt Quick window, when it is built.
if(VESK_BUILD_WINDOW)
  target_compile_definitions(x11_e2e_test PRIVATE VESK_SETUP_PATH="$<TARGET_FILE:VESKSetup>")
  add_dependencies(x11_e2e_test VESKSetup)
endif()

# A second X server that is killed while the platform and a tool use it.
add_executable(lost_server_e2e_test ${CMAKE_CURRENT_LIST_DIR}/lost_server_e2e_test.cc)
set_target_properties(lost_server_e2e_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(lost_server_e2e_test PRIVATE vesk_platform_linux vesk_platform_x11 vesk_desktop_testing
                      nlohmann_json::nlohmann_json GTest::gtest vesk_e2e_main)
vesk_test_pch(lost_server_e2e_test e2e)
target_compile_definitions(lost_server_e2e_test PRIVATE
  VESK_FIXTURE_PATH="$<TARGET_FILE:vesk-fixture>" VESK_UISCOUT_PATH="$<TARGET_FILE:uiscout>"
  VESK_PANEROLL_PATH="$<TARGET_FILE:paneroll>")
add_dependencies(lost_server_e2e_test uiscout paneroll vesk-fixture)
add_test(NAME platform_lost_server_e2e COMMAND lost_server_e2e_test)
set_tests_properties(platform_lost_server_e2e PROPERTIES LABELS e2e TIMEOUT 120
  ENVIRONMENT VESK_REPLY_LOG=${VESK_REPLY_LOG} FIXTURES_REQUIRED vesk_replies)

# A slow application: replies made late by a relay between the tool and the
# accessibility bus.
add_executable(slow_application_e2e_test ${CMAKE_CURRENT_LIST_DIR}/slow_application_e2e_test.cc)
set_target_properties(slow_application_e2e_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_include_directories(slow_application_e2e_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(slow_application_e2e_test PRIVATE vesk_desktop_testing nlohmann_json::nlohmann_json GTest::gtest
                      vesk_e2e_main vesk_uiscout vesk_platform_linux)
vesk_test_pch(slow_application_e2e_test e2e)
target_compile_definitions(slow_application_e2e_test PRIVATE
  VESK_UISCOUT_PATH="$<TARGET_FILE:uiscout>" VESK_FIXTURE_PATH="$<TARGET_FILE:vesk-fixture>"
  VESK_SLOW_BUS_PROXY="${CMAKE_CURRENT_LIST_DIR}/slow_bus_proxy.py")
add_dependencies(slow_application_e2e_test uiscout vesk-fixture)
add_test(NAME slow_application_e2e COMMAND slow_application_e2e_test)
set_tests_properties(slow_application_e2e PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE
  ENVIRONMENT VESK_REPLY_LOG=${VESK_REPLY_LOG} FIXTURES_REQUIRED vesk_replies)
