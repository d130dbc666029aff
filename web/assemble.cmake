# cmake -DPAGE=... -DOUT=... -DPIECES=MARKER=FILE[+FILE...];... -P assemble.cmake
# Puts each piece (the style, the converter, the libraries, the scripts)
# into the page in place of its marker /*TREVOK_MARKER*/, the files of one
# piece one after the other.  No piece may hold "</script": it would end
# its element.
file(READ ${PAGE} page)
# The page's own lines without their indents (it holds no text whose
# spaces show: its <pre> elements are filled by the scripts).
string(REGEX REPLACE "\n[ ]+" "\n" page "${page}")
string(REPLACE "," ";" pieces "${PIECES}")
foreach(piece IN LISTS pieces)
  string(REGEX MATCH "^([A-Z]+)=(.*)$" _ "${piece}")
  set(marker ${CMAKE_MATCH_1})
  string(REPLACE "+" ";" sources "${CMAKE_MATCH_2}")
  set(text "")
  foreach(source IN LISTS sources)
    file(READ ${source} content)
    string(FIND "${content}" "</script" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${source} holds </script")
    endif()
    if(source MATCHES "[.]css$")
      # A style sheet without its comments, its line breaks and the spaces
      # around its braces, semicolons, commas and child combinators and after
      # its colons (none of its selectors has a space before a colon).
      string(REGEX REPLACE "/[*]([^*]|[*]+[^*/])*[*]+/" "" content "${content}")
      string(REGEX REPLACE "[ \n]+" " " content "${content}")
      string(REGEX REPLACE " ?([{};,>]) ?" "\\1" content "${content}")
      string(REPLACE ": " ":" content "${content}")
    endif()
    string(APPEND text "${content}\n")
  endforeach()
  string(REPLACE "/*TREVOK_${marker}*/" "${text}" page "${page}")
endforeach()
file(WRITE ${OUT} "${page}")
