# Installation as a desktop application on Linux (program, simulated vehicle, desktop entry,
# icons, AppStream metadata, manual pages, documentation) and the Debian package made from it
# with CPack. scripts/package.sh is the one command that builds the package.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT POISE_BUILD_QT)
  return()
endif()

# Until the project has a home of its own these name the reserved example domain; a distributor
# sets them at configure time.
set(POISE_APP_ID "org.example.poise" CACHE STRING "AppStream component id (reverse DNS)")
set(POISE_HOMEPAGE "https://poise.example.org/" CACHE STRING
    "Home page, ending in /; the AppStream screenshot is looked for there as screenshot.png")
set(POISE_MAINTAINER "The Poise developers <developers@poise.example.org>" CACHE STRING
    "Maintainer of the Debian package")

include(GNUInstallDirs)
set(POISE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/poise)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(src ${PROJECT_SOURCE_DIR}/packaging)
set(out ${PROJECT_BINARY_DIR}/packaging)

# The version lives in project(); the changelog's newest entry must name the same one, and its
# date is the release date in the metadata and the manual pages.
file(STRINGS ${src}/changelog changelog)
list(GET changelog 0 newest)
if(NOT newest MATCHES "^poise \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not \"poise (VERSION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog names version ${CMAKE_MATCH_1}, the project "
                      "${PROJECT_VERSION}: add a changelog entry for ${PROJECT_VERSION}")
endif()
foreach(line IN LISTS changelog)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    set(year ${CMAKE_MATCH_3})
    break()
  endif()
endforeach()
if(NOT year)
  message(FATAL_ERROR "packaging/changelog: the newest entry has no \" -- NAME  DATE\" line")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(monthNames January February March April May June July August September October November
    December)
list(FIND months ${month} m)
list(GET monthNames ${m} monthName)
math(EXPR m "${m} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${m}" len)
if(len EQUAL 1)
  set(m 0${m})
endif()
string(LENGTH "${day}" len)
if(len EQUAL 1)
  set(day 0${day})
endif()
set(POISE_RELEASE_DATE ${year}-${m}-${day})
set(POISE_RELEASE_MONTH "${monthName} ${year}")

configure_file(${src}/poise.metainfo.xml.in ${out}/${POISE_APP_ID}.metainfo.xml @ONLY)
configure_file(${src}/poise.1.in ${out}/poise.1 @ONLY)
configure_file(${src}/poise-sim.1.in ${out}/poise-sim.1 @ONLY)
configure_file(${src}/poise-scope.1.in ${out}/poise-scope.1 @ONLY)
configure_file(${src}/changelog ${out}/changelog COPYONLY)
# The README for the installed programs; the repository's own is about building them.
configure_file(${src}/README-installed.md ${out}/README.md @ONLY)

# Debian's copyright file in its machine-readable form, around the text of LICENSE.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence)
list(FIND licence "" blank)
list(GET licence 2 notice)
if(NOT blank EQUAL 1 OR NOT notice MATCHES "^Copyright \\(c\\) (.+)$")
  message(FATAL_ERROR "LICENSE: not a title, a blank line and \"Copyright (c) YEAR HOLDER\"")
endif()
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
              "Upstream-Name: Poise\nSource: ${POISE_HOMEPAGE}\n\nFiles: *\n"
              "Copyright: ${CMAKE_MATCH_1}\nLicense: Expat\n")
list(SUBLIST licence 4 -1 licence) # the title and the notice are the fields above
foreach(line IN LISTS licence)
  if(line STREQUAL "")
    string(APPEND copyright " .\n")
  else()
    string(APPEND copyright " ${line}\n")
  endif()
endforeach()
file(WRITE ${out}/copyright.new ${copyright})
file(COPY_FILE ${out}/copyright.new ${out}/copyright ONLY_IF_DIFFERENT)

set(gzipped)
foreach(f poise.1 poise-sim.1 poise-scope.1 changelog)
  add_custom_command(OUTPUT ${out}/${f}.gz
    COMMAND gzip -9nc ${out}/${f} > ${out}/${f}.gz
    DEPENDS ${out}/${f} VERBATIM)
  list(APPEND gzipped ${out}/${f}.gz)
endforeach()

add_subdirectory(tools/icon)
set(POISE_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icons ${out}/icons/hicolor/scalable/apps/poise.svg)
foreach(size ${POISE_ICON_SIZES})
  list(APPEND icons ${out}/icons/hicolor/${size}x${size}/apps/poise.png)
endforeach()
add_custom_command(OUTPUT ${icons}
  COMMAND poise-icons ${out}/icons poise ${POISE_ICON_SIZES}
  DEPENDS poise-icons VERBATIM)
add_custom_target(poise_packaging ALL DEPENDS ${gzipped} ${icons})

install(TARGETS poise poise-sim poise-scope RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${src}/poise.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${out}/${POISE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${out}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${out}/poise.1.gz ${out}/poise-sim.1.gz ${out}/poise-scope.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${out}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${out}/copyright ${out}/changelog.gz
        DESTINATION ${POISE_DOCDIR})
# The README shows the pictures by these relative paths.
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png ${PROJECT_SOURCE_DIR}/docs/scope.png
        DESTINATION ${POISE_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME poise)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Poise developers")
set(CPACK_PACKAGE_CONTACT ${POISE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator console for a two-wheeled self-balancing vehicle")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Poise shows a self-balancing vehicle's telemetry in labelled boxes, drives it
from five buttons, their letter keys and a mouse pad, sends its tuning
parameters (balance, speed, steering and three PID loops) and keeps a log,
all over one TCP connection.
.
The package also holds poise-sim, a simulated vehicle to try the console
with, and poise-scope, which sits on the link and plots the vehicle's answer
to each command. Poise is free software under the MIT (Expat) licence.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${POISE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's Song-style CJK typeface, which no library asks for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
