# What is installed, and the packages made of it: on Windows a ZIP of the
# one program; elsewhere the tool, the shared library and what building
# against it needs, three Debian packages as Debian splits a library.

# Who makes the packages: the Maintainer field and the changelog's trailer.
set(TREVOK_MAINTAINER "trevok developers <maintainers@users.noreply.c-seed-dc1b2935.example>"
    CACHE STRING "The packages' maintainer, \"Name <address>\"")

# The copyright file in Debian's machine-readable format, its licence the
# text of LICENSE; `extra` (a file, or nothing) adds paragraphs after ours.
function(trevok_copyright out extra)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REPLACE ";" "\\;" licence "${licence}")
  string(REPLACE "\n" ";" lines "${licence}")
  set(holder)
  set(text)
  set(in_text OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Permission is hereby granted")
      set(in_text ON)
    endif()
    if(in_text)
      if(line STREQUAL "")
        string(APPEND text " .\n")
      else()
        string(APPEND text " ${line}\n")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE "( \\.\n)+$" "" text "${text}")
  set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  string(APPEND copyright "Upstream-Name: trevok\nUpstream-Contact: ${TREVOK_MAINTAINER}\n\n")
  string(APPEND copyright "Files: *\nCopyright: ${holder}\nLicense: Expat\n${text}")
  if(extra)
    file(READ ${extra} more)
    string(APPEND copyright "\n${more}")
  endif()
  file(WRITE ${out} "${copyright}")
endfunction()

find_program(GZIP gzip REQUIRED)
# `file` compressed as Debian compresses documentation (no name, no time).
function(trevok_gzip target source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

if(WIN32)
  # The Windows ZIP: trevok.exe, linked statically (the toolchain file), the
  # README, the licence, the copyright file naming what trevok.exe holds of
  # other projects, and the manual page as text.
  install(TARGETS trevok RUNTIME DESTINATION . COMPONENT runtime)
  trevok_copyright(${PROJECT_BINARY_DIR}/copyright.txt ${PROJECT_SOURCE_DIR}/cmake/copyright-windows)
  install(FILES README.md LICENSE ${PROJECT_BINARY_DIR}/copyright.txt DESTINATION . COMPONENT runtime)
  find_program(GROFF groff REQUIRED)
  add_custom_command(
    OUTPUT trevok.txt
    COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1 ${GROFF} -man -Tascii -P-c -P-b -P-u ${PROJECT_BINARY_DIR}/trevok.1 > trevok.txt
    DEPENDS ${PROJECT_BINARY_DIR}/trevok.1
    VERBATIM)
  add_custom_target(manual_text ALL DEPENDS trevok.txt)
  install(FILES ${PROJECT_BINARY_DIR}/trevok.txt DESTINATION . COMPONENT runtime)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME trevok)
  set(CPACK_PACKAGE_VERSION ${TREVOK_RELEASE})
  set(CPACK_PACKAGE_VENDOR "trevok developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a Sixpack archive of a 1541 disk into a G64 image")
  set(CPACK_PACKAGE_FILE_NAME "trevok-${TREVOK_RELEASE}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

set(trevok_library_package libtrevok${TREVOK_INTERFACE_MAJOR})
set(trevok_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc)

# The tool: the program and its manual page.
install(TARGETS trevok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
trevok_gzip(manual_gz ${PROJECT_BINARY_DIR}/trevok.1 ${PROJECT_BINARY_DIR}/trevok.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/trevok.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)

# Each package's documentation folder: the copyright file, NEWS as the
# changelog (the packages are native: their version is the release), and
# for the tool and the development package the README; the examples with
# the development package.
trevok_copyright(${PROJECT_BINARY_DIR}/copyright "")
trevok_gzip(changelog_gz ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_BINARY_DIR}/changelog.gz)
trevok_gzip(readme_gz ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/README.md.gz)
foreach(package_component trevok:runtime ${trevok_library_package}:library libtrevok-dev:development)
  string(REPLACE ":" ";" package_component ${package_component})
  list(GET package_component 0 package)
  list(GET package_component 1 component)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${trevok_doc}/${package} COMPONENT ${component})
  if(NOT component STREQUAL "library")
    install(FILES ${PROJECT_BINARY_DIR}/README.md.gz DESTINATION ${trevok_doc}/${package} COMPONENT ${component})
  endif()
endforeach()
install(FILES examples/convert.c examples/convert.py examples/1!!sample.prg examples/2!!sample.prg
              examples/3!!sample.prg examples/4!!sample.prg examples/5!!sample.prg examples/6!!sample.prg
        DESTINATION ${trevok_doc}/libtrevok-dev/examples COMPONENT development)
install(FILES examples/cmake/CMakeLists.txt DESTINATION ${trevok_doc}/libtrevok-dev/examples/cmake
        COMPONENT development)

# The C library for other programs: libtrevok.so.0 alone (libtrevok0), and
# the header, libtrevok.a, the CMake package (find_package(trevok):
# trevok::trevok shared, trevok::trevok_static), the pkg-config file and the
# C API's manual page (libtrevok-dev).
install(TARGETS trevok_shared EXPORT trevokTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(TARGETS trevok_static EXPORT trevokTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT development)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  # The installed archive holds machine code alone, as Debian's archives
  # do: no debug information, no compiler's note, and no optimiser's
  # sections (another compiler's optimiser cannot read this one's).
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --enable-deterministic-archives --strip-debug
                  -R .comment -R .gnu.lto_* -R .gnu.debuglto_*
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libtrevok.a\"
                  COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT development)
endif()
install(FILES include/trevok/trevok.h ${TREVOK_GENERATED_INCLUDE}/trevok/version.h
              ${PROJECT_SOURCE_DIR}/words/trevok/report.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trevok COMPONENT development)
trevok_gzip(manual3_gz ${PROJECT_BINARY_DIR}/trevok.3 ${PROJECT_BINARY_DIR}/trevok.3.gz)
install(FILES ${PROJECT_BINARY_DIR}/trevok.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
install(EXPORT trevokTargets NAMESPACE trevok:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/trevok
        COMPONENT development)
include(CMakePackageConfigHelpers)
file(WRITE ${PROJECT_BINARY_DIR}/trevokConfig.cmake "include(\${CMAKE_CURRENT_LIST_DIR}/trevokTargets.cmake)\n")
# Any release of the same major, the SONAME's: find_package(trevok 0) and
# find_package(trevok 0.14) take 0.14.1.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/trevokConfigVersion.cmake VERSION ${TREVOK_RELEASE}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/trevokConfig.cmake ${PROJECT_BINARY_DIR}/trevokConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/trevok COMPONENT development)
# The pkg-config file names the prefix it is installed under, as Debian's
# do (prefix=/usr in the packages): written when it is installed.
set(TREVOK_PC_PREFIX "@prefix@")
configure_file(cmake/trevok.pc.in ${PROJECT_BINARY_DIR}/trevok.pc.in @ONLY)
install(CODE "set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
              configure_file(\"${PROJECT_BINARY_DIR}/trevok.pc.in\" \"${PROJECT_BINARY_DIR}/pc/trevok.pc\" @ONLY)"
        COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/pc/trevok.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# The packages.  Their version is the release; each links what it needs of
# the system's shared libraries, its Depends from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trevok)
set(CPACK_PACKAGE_VERSION ${TREVOK_RELEASE})
set(CPACK_PACKAGE_VENDOR "trevok developers")
set(CPACK_PACKAGE_CONTACT "${TREVOK_MAINTAINER}")
set(CPACK_PACKAGE_FILE_NAME "trevok_${TREVOK_RELEASE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The binaries' debug information goes to -dbgsym packages (.ddeb), as
# Debian's do; the packages themselves hold them stripped.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME trevok)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "convert a Sixpack archive of a 1541 disk into a G64 image
trevok reads a Sixpack archive of a Commodore 1541 floppy disk (six part
files of raw GCR sector headers and data blocks) and writes a G64 image of
the disk, copying every sector the archive holds and formatting the rest.
It also writes a D64 with its error table, the directory and a JSON report
of every sector, reads G64 and D64 images back as a drive does, and
converts whole collections of archives at once.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${trevok_library_package})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "library converting Sixpack archives of 1541 disks into G64 images
The trevok C library converts the six part files of a Sixpack archive of a
Commodore 1541 disk, in memory, into a G64 image, with the console text and
a report of every sector; it also gives the D64 with its error table, the
directory and a JSON report, and reads G64 and D64 images as a drive does.
This package holds the shared library, libtrevok.so.${TREVOK_INTERFACE_MAJOR}.")
# Its shlibs and symbols files (dpkg-shlibdeps gives a program the release
# that brought the newest function it calls: libtrevok0 (>= 0.14.1) for
# trevok_read_g64), and the ldconfig trigger in place of maintainer scripts.
configure_file(cmake/libtrevok.symbols ${PROJECT_BINARY_DIR}/control/symbols @ONLY)
file(WRITE ${PROJECT_BINARY_DIR}/control/shlibs
     "libtrevok ${TREVOK_INTERFACE_MAJOR} ${trevok_library_package} (>= ${TREVOK_RELEASE})\n")
file(WRITE ${PROJECT_BINARY_DIR}/control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    "${PROJECT_BINARY_DIR}/control/shlibs;${PROJECT_BINARY_DIR}/control/symbols;${PROJECT_BINARY_DIR}/control/triggers")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtrevok-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# For static linking, the C++ runtime's archive: any compiler's (g++ pulls
# in its own; a clang user may hold another's).
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${trevok_library_package} (= ${TREVOK_RELEASE}), g++ | libstdc++-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "library converting Sixpack archives of 1541 disks - development files
The trevok C library converts the six part files of a Sixpack archive of a
Commodore 1541 disk, in memory, into a G64 image and a report of every
sector.  This package holds its header, the static library, the CMake
package (find_package(trevok)), the pkg-config file, the manual page
trevok(3) and the examples.")

# What CPack cannot say itself is written into each package after it is
# made (cmake/debian-control.cmake): Multi-Arch, the ldconfig trigger in
# place of the ldconfig calls CPack writes into maintainer scripts, and the
# binaries stripped of the compiler's note as Debian strips them.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-control.cmake)
set(CPACK_DEBIAN_MULTIARCH_SAME_PACKAGES ${trevok_library_package} libtrevok-dev)
set(CPACK_TREVOK_OBJCOPY ${CMAKE_OBJCOPY})
include(CPack)
