# The flags Debian builds its packages with, as dpkg-buildflags gives them
# with every hardening feature (hardening=+all: the stack protector,
# _FORTIFY_SOURCE, a read-only relocation table and BIND_NOW), and -g: the
# packages' binaries carry their debug information until the packaging
# strips it into the -dbgsym packages.  Its own -O2 gives way to the build
# type's, and its file-prefix map (of the folder cmake was run in) to ours
# below, which maps the source and the build folder alike, so that the same
# sources give the same bytes in any folder.  Where dpkg-buildflags is not
# there (not Debian), the same flags are named here.
find_program(TREVOK_DPKG_BUILDFLAGS dpkg-buildflags)
set(trevok_debian_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
set(trevok_debian_CXXFLAGS -g -fstack-protector-strong -Wformat -Werror=format-security)
set(trevok_debian_LDFLAGS -Wl,-z,relro -Wl,-z,now)
if(TREVOK_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${TREVOK_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-O[0-9s]?$|^-f(file|debug|macro)-prefix-map=")
    set(trevok_debian_${kind} ${flags})
  endforeach()
endif()
# (The maps go to the link too: the optimiser across the libraries writes
# the debug information of what it compiles there.)
set(trevok_prefix_maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
add_compile_options(${trevok_debian_CPPFLAGS} ${trevok_debian_CXXFLAGS} ${trevok_prefix_maps})
add_link_options(${trevok_debian_LDFLAGS} ${trevok_prefix_maps})
