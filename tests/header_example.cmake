# The usage example atop the C header, compiled with every warning an error
# as C99 and as C++11, the standards the header says it needs, and as the
# C++ of the library: the lines indented by five spaces inside its comment.
file(STRINGS ${HEADER} lines)
set(code "#include <stdio.h>\n#include \"trevok/trevok.h\"\n")
set(inside OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^ \\*     (.*)$")
    string(APPEND code "${CMAKE_MATCH_1}\n")
    set(inside ON)
  elseif(inside)
    break()
  endif()
endforeach()
file(WRITE ${OUT}/example.c "${code}")
foreach(compiler IN ITEMS "${CC};-std=c99" "${CXX};-x;c++;-std=c++11" "${CXX};-x;c++;-std=c++20")
  execute_process(COMMAND ${compiler} -Wall -Wextra -Wpedantic -Werror -I${INCLUDE} -I${WORDS} -I${GENERATED}
                          -c ${OUT}/example.c -o ${OUT}/example.o
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the header's example does not compile with ${compiler}:\n${err}")
  endif()
endforeach()
