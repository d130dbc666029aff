# cmake -DPAGE=... -DSTYLE=... -DSCRIPT=... -DMODULE=... -DOUT=... -P assemble.cmake
# Puts the style, the module and the script into the page, in place of its
# three markers.  A script may not hold "</script": it would end the element.
file(READ ${PAGE} page)
file(READ ${STYLE} style)
file(READ ${SCRIPT} script)
file(READ ${MODULE} module)
foreach(part script module)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds </script")
  endif()
endforeach()
string(REPLACE "/*TREVOK_STYLE*/" "${style}" page "${page}")
string(REPLACE "/*TREVOK_MODULE*/" "${module}" page "${page}")
string(REPLACE "/*TREVOK_SCRIPT*/" "${script}" page "${page}")
file(WRITE ${OUT} "${page}")
