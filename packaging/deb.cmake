# SPDX-License-Identifier: Apache-2.0
# One Debian package of everything `cmake --install` installs, under /usr: scripts/package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuzarizez)
set(CPACK_PACKAGE_VENDOR zuzarizez)
set(CPACK_PACKAGE_CONTACT "zuzarizez lead <lead@zuzarizez.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "driver library for second-generation resident identity card readers")
set(CPACK_PACKAGE_DESCRIPTION "Drives serial and USB readers of second-generation resident identity \
cards: the C library with its header, pkg-config and CMake files, the Java API, the sdtcard tool \
and the udev rules for the USB readers and the HID voice unit.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The target's architecture, not the host's dpkg's, which CPack would take for a cross build.
if(CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Depends from the binaries' own needs; the shlibs file and the ldconfig trigger for the library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# pkg-config --libs resolves Requires.private, which needs libusb's .pc file.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libusb-1.0-0-dev, default-jre-headless")
# Maintainer scripts: the Python module is compiled at installation and its compiled files
# go at removal. They follow DPKG_ROOT, so that dpkg --root can install elsewhere; CPack's
# own postinst and postrm (replaced by ours) would run ldconfig on the host itself, where
# the trigger lets libc-bin do it, as Debian's library packages do.
set(ZZ_PYTHON_MODULE_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${ZZ_INSTALL_PYTHONDIR}/zuzarizez)
foreach(script postinst prerm postrm)
  configure_file(${script}.in maintainer/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/maintainer/${script})
endforeach()
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
