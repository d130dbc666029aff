# cmake -DNM=nm -DCXXFILT=c++filt -DSTATIC=libtrevok.a -DSHARED=libtrevok.so
#       -DSYMBOLS=libtrevok.symbols -DRELEASE=0.14.1 -DMANUAL=trevok.3 -P library_symbols.cmake
#
# The names the C library gives a program that links it.  libtrevok.a may
# define C names that begin with trevok_, C++ names in namespace trevok::,
# and the template code of the C++ runtime that its objects instantiate
# (weak: the linker keeps one copy of it, whoever else holds it); anything
# else would clash with a program's own names.  What it calls of its own
# must be in it.  libtrevok.so exports exactly the archive's trevok_
# functions: no C++ name, nothing of the runtime's.  The Debian symbols
# file names each of them, and nothing else, with the release it came in
# (none after this one): a function added without its line there would
# give its callers a dependency on a library that lacks it.  The C API's
# manual page gives each in its synopsis.

cmake_policy(VERSION 3.25)

# "TYPE NAME" of each symbol nm lists with these options.
function(symbols out file)
  execute_process(COMMAND ${NM} ${ARGN} --format=posix ${file} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(found)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) ([A-Za-z])( |$)")
      list(APPEND found "${CMAKE_MATCH_2} ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Mangled names in trevok:: (functions, data, their vtables, typeinfo,
# guard variables and local statics), and in the C++ runtime's namespaces.
set(ours_cxx "^_Z(T[VTIS]|GV|TH|TW)?Z?N[rVKRO]*6trevok")
set(runtime_cxx "^_Z(T[VTIS]|GV)?Z?(St|N[rVKRO]*(S[tsaiod]|9__gnu_cxx))")

set(faults)
function(fault text name)
  execute_process(COMMAND ${CXXFILT} ${name} OUTPUT_VARIABLE shown OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(faults "${faults}\n  ${text}: ${shown} (${name})" PARENT_SCOPE)
endfunction()

symbols(defined ${STATIC} -g --defined-only)
symbols(undefined ${STATIC} -g --undefined-only)
set(defined_names)
set(archive_functions)
foreach(entry IN LISTS defined)
  string(SUBSTRING "${entry}" 0 1 type)
  string(SUBSTRING "${entry}" 2 -1 name)
  list(APPEND defined_names ${name})
  if(name MATCHES "^trevok_")
    if(type STREQUAL "T")
      list(APPEND archive_functions ${name})
    endif()
  elseif(name MATCHES "${ours_cxx}")
  elseif(type MATCHES "^[WVu]$" AND name MATCHES "${runtime_cxx}")
  else()
    fault("libtrevok.a defines a name outside trevok_ and trevok::" ${name})
  endif()
endforeach()
foreach(entry IN LISTS undefined)
  string(SUBSTRING "${entry}" 2 -1 name)
  if((name MATCHES "^trevok_" OR name MATCHES "${ours_cxx}") AND NOT name IN_LIST defined_names)
    fault("libtrevok.a calls what it does not hold" ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES archive_functions)
list(LENGTH archive_functions count)
if(count LESS 10)
  fault("libtrevok.a holds too few trevok_ functions (${count}): not the C library" "")
endif()

# Each name of the list `have` that `want` lacks is the fault `extra`, each
# of `want` that `have` lacks the fault `missing`.
macro(same_names have want extra missing)
  foreach(name IN LISTS ${have})
    if(NOT name IN_LIST ${want})
      fault("${extra}" ${name})
    endif()
  endforeach()
  foreach(name IN LISTS ${want})
    if(NOT name IN_LIST ${have})
      fault("${missing}" ${name})
    endif()
  endforeach()
endmacro()

# Among them the functions callers are promised, the summary's among them
# (the page makes its summary.csv with them).
foreach(name trevok_convert trevok_read_g64 trevok_read_d64 trevok_summary_header trevok_summary_row)
  if(NOT name IN_LIST archive_functions)
    fault("libtrevok.a lacks a function of the C API" ${name})
  endif()
endforeach()

symbols(exported ${SHARED} -D --defined-only)
set(exported_names)
foreach(entry IN LISTS exported)
  string(SUBSTRING "${entry}" 2 -1 name)
  list(APPEND exported_names ${name})
endforeach()
same_names(exported_names archive_functions "libtrevok.so exports what is no trevok_ function"
           "libtrevok.so does not export (is TREVOK_API missing?)")

file(STRINGS ${SYMBOLS} symbol_lines REGEX "^ ")
set(listed)
foreach(line IN LISTS symbol_lines)
  if(NOT line MATCHES "^ (trevok_[a-z0-9_]+)@Base ([0-9.]+)$")
    fault("the symbols file has a line it should not" "${line}")
    continue()
  endif()
  list(APPEND listed ${CMAKE_MATCH_1})
  if(CMAKE_MATCH_2 VERSION_GREATER RELEASE)
    fault("the symbols file gives a release after ${RELEASE}" "${CMAKE_MATCH_1}")
  endif()
endforeach()
same_names(listed exported_names "the symbols file lists what libtrevok.so does not export"
           "the symbols file (cmake/libtrevok.symbols) lacks, with the release it comes in")

file(READ ${MANUAL} manual)
foreach(name IN LISTS exported_names)
  if(NOT manual MATCHES "\n\\.BI? [^\n]*[ *]${name}\\(")
    fault("the manual page trevok.3 has no synopsis line for" ${name})
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "the C library's names:${faults}")
endif()
message(STATUS "libtrevok.a and libtrevok.so: ${count} trevok_ functions, no other name")
