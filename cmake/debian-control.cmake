# Run by cpack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# writes into each what CPack's generator has no variable for.
#  - "Multi-Arch: same" for the packages named in
#    CPACK_DEBIAN_MULTIARCH_SAME_PACKAGES (the library and its development
#    package, which can be installed for several architectures at once);
#  - for a package with an ldconfig trigger (its `triggers` control file),
#    no maintainer scripts: CPack writes a postinst and a postrm that call
#    ldconfig for any package holding a shared library, which the trigger
#    does instead;
#  - no compiler's note (.comment) in the programs and shared libraries,
#    which CPack's strip leaves in, as Debian's strip takes it out.
# Each package is taken apart and made again with dpkg-deb; its files are
# the same, owned by root.

cmake_policy(VERSION 3.25)
find_program(DPKG_DEB dpkg-deb REQUIRED)

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${DPKG_DEB} --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  if(NOT control MATCHES "(^|\n)Package: ([^\n]+)\n")
    message(FATAL_ERROR "${deb}: no Package field")
  endif()
  set(package "${CMAKE_MATCH_2}")
  if(package IN_LIST CPACK_DEBIAN_MULTIARCH_SAME_PACKAGES AND NOT control MATCHES "(^|\n)Multi-Arch:")
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]+\n)" "\\1\\2Multi-Arch: same\n" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
  endif()
  if(EXISTS "${tree}/DEBIAN/triggers")
    foreach(script postinst postrm)
      if(EXISTS "${tree}/DEBIAN/${script}")
        file(READ "${tree}/DEBIAN/${script}" text)
        # Only CPack's own: a shell script whose one command is ldconfig.
        string(REGEX REPLACE "#![^\n]*\n|set -e\n|if \\[[^\n]*\n|fi\n|[ \t\n]" "" rest "${text}")
        if(NOT rest STREQUAL "ldconfig")
          message(FATAL_ERROR "${deb}: its ${script} does more than call ldconfig:\n${text}")
        endif()
        file(REMOVE "${tree}/DEBIAN/${script}")
      endif()
    endforeach()
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${tree}/usr/*")
  list(SORT files)
  set(md5sums)
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK "${file}")
      file(READ "${file}" magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        execute_process(COMMAND ${CPACK_TREVOK_OBJCOPY} --remove-section=.comment "${file}" COMMAND_ERROR_IS_FATAL ANY)
      endif()
      file(MD5 "${file}" sum)
      file(RELATIVE_PATH name "${tree}" "${file}")
      string(APPEND md5sums "${sum}  ${name}\n")
    endif()
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
