# The Debian package (cpack -G DEB in the build folder). Depends comes from
# dpkg-shlibdeps over the installed programs; the fonts are shipped inside
# the package (share/vesk/fonts), so no font package is needed at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VESK")
set(CPACK_PACKAGE_CONTACT "VESK developers <dev@vesk.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup wizard and accessibility tools for X11 desktops")
set(CPACK_PACKAGE_DESCRIPTION
  "VESKSetup connects the computer to a VESK assistant account with a\n\
one-time pairing code, after proving its bundled installer intact.\n\
uiscout reads and operates other applications through AT-SPI2, safepress\n\
presses one button only after proving its identity, and paneroll lists\n\
the windows on screen; all three answer in JSON.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The payload is checked with shasum (perl; bash is essential and needs no
# entry); the tools talk to the accessibility bus, and load ICU (its soname
# of the version built against) when they first compare or cut a text, which
# dpkg-shlibdeps cannot see.
string(REGEX MATCH "^[0-9]+" vesk_icu_major "${ICU_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "perl, at-spi2-core, libicu${vesk_icu_major}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
