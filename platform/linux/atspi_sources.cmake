# The AT-SPI2 half of the Linux backend. Included by this folder's
# CMakeLists.txt, which builds VESK_ATSPI_SOURCES into vesk_platform_linux
# and links it with VESK_ATSPI_LIBS.
set(VESK_ATSPI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/atspi_accessibility.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_bus.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_dbus_values.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_reader.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_reply_read.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_wire.cc
)

# The mapping rules need no bus and no display: the program and their unit
# tests share this one compiled copy.
add_library(vesk_platform_atspi_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/atspi_address.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_action_map.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_errors.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_identity.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_memo.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_role_map.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_toolkit.cc
  ${CMAKE_CURRENT_LIST_DIR}/atspi_value_rules.cc
)
target_link_libraries(vesk_platform_atspi_rules PUBLIC vesk_platform)
# libdbus for both buses; GLib's GVariant (GLib alone: no GObject, no GIO)
# for arguments and replies. The protocol's numbering is our own table
# (atspi_protocol.h), not libatspi.
set(VESK_ATSPI_LIBS PkgConfig::DBUS PkgConfig::GLIB vesk_platform_atspi_rules)

vesk_unit_test(atspi_rules_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/atspi_action_map_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/atspi_address_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/atspi_errors_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/atspi_identity_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/atspi_memo_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/atspi_protocol_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/atspi_role_map_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/atspi_toolkit_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/atspi_value_rules_test.cc
  LIBS vesk_platform_atspi_rules)

# The message values against GIO's own parser of the same messages.
vesk_unit_test(atspi_dbus_values_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/atspi_dbus_values_test.cc
  LIBS vesk_platform_linux PkgConfig::DBUS PkgConfig::GIO)

# The wire against a peer played by the test over a socket pair.
vesk_unit_test(atspi_wire_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/atspi_wire_test.cc
  LIBS vesk_platform_linux PkgConfig::DBUS)

# The reply readers against messages written with libdbus's own iterators.
vesk_unit_test(atspi_reply_read_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/atspi_reply_read_test.cc
  LIBS vesk_platform_linux PkgConfig::DBUS PkgConfig::GLIB)
