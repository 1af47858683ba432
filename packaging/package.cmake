# What cmake --install adds for its users beside the programs (the manual
# pages, the copyright and the changelog), and the Debian packages that
# scripts/package makes of it all with CPack.

set(HMC5843_MAINTAINER "The hmc5843 developers <hmc5843@tollvane.org>")

configure_file(packaging/minihost.1.in minihost.1 @ONLY)
configure_file(packaging/simadapter.1.in simadapter.1 @ONLY)
configure_file(packaging/changelog.in changelog.Debian @ONLY)
# Debian keeps these compressed, without a time stamp in them.
foreach(file minihost.1 simadapter.1 changelog.Debian)
    add_custom_command(OUTPUT ${file}.gz
        COMMAND gzip -9n -c ${file} > ${file}.gz
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${file}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()
add_custom_target(packaging_files ALL DEPENDS minihost.1.gz simadapter.1.gz changelog.Debian.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/minihost.1.gz ${CMAKE_CURRENT_BINARY_DIR}/simadapter.1.gz
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT runtime)
# minihost in the desktop's menu, with its icon: the SVG, and the PNGs that
# packaging/icons/render makes of it.
install(FILES packaging/minihost.desktop DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications" COMPONENT runtime)
install(FILES packaging/icons/minihost.svg
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps" COMPONENT runtime)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES packaging/icons/minihost-${size}.png RENAME minihost.png
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps" COMPONENT runtime)
endforeach()
# Each package carries its own copy, as Debian asks.
set(HMC5843_DEV_PACKAGE_NAME ${HMC5843_PACKAGE_NAME}-dev)
set(HMC5843_DEV_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${HMC5843_DEV_PACKAGE_NAME}")
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT runtime)
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz
        DESTINATION "${HMC5843_DEV_DOCDIR}" COMPONENT dev)

# The header goes into a package of its own, as Debian keeps a library's
# headers apart from what runs.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_PACKAGE_NAME ${HMC5843_PACKAGE_NAME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${HMC5843_PACKAGE_NAME})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${HMC5843_DEV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "${HMC5843_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"Tollvane plug-in for the HMC5843 magnetometer (Qt ${QT_VERSION_MAJOR})
A Qt ${QT_VERSION_MAJOR} plug-in for Tollvane, the desktop application that drives a
serial bus adapter through a text console. It reads an HMC5843 three-axis
magnetometer on the adapter's I2C bus: the X, Y and Z readings, and a test
that confirms the chip is on the bus and answers as an HMC5843 should, its
configuration A register holding 0x10, its value from power-up.

Also in the package: minihost, a minimal Tollvane with a simulated bus
adapter and chip, for trying the plug-in without the real host or hardware;
it can also drive a real adapter on a serial line. And simadapter, which
serves the simulated adapter and chip on a pseudo-terminal, for a host that
talks to a serial line.")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"Tollvane plug-in interface header (Qt ${QT_VERSION_MAJOR})
The header that declares TollvanePlugin, the interface through which
Tollvane, the desktop application that drives a serial bus adapter through
a text console, drives its plug-ins: for hosts that load plug-ins such as
the HMC5843 magnetometer's, and for plug-ins of their own. It builds with
Qt ${QT_VERSION_MAJOR}'s headers, which it includes.")
# The Qt libraries are named as dependencies, from what the binaries link.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# A header alone: the same on every architecture, and of use only with Qt's
# own headers, which it includes.
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE all)
if(HMC5843_QT6)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS qt6-base-dev)
else()
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS qtbase5-dev)
endif()
# The Qt 5 and the Qt 6 packages put the same files in the same places.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONFLICTS ${HMC5843_OTHER_PACKAGE_NAME})
set(CPACK_DEBIAN_DEV_PACKAGE_CONFLICTS ${HMC5843_OTHER_PACKAGE_NAME}-dev)
include(CPack)
