# cmake -DNODE=... -DPROGRAM=... -DOUT=... -P layout.cmake
# Runs the layout program (layout.cpp built for the page) and keeps what it
# prints, the C API's layout as JavaScript.
execute_process(COMMAND ${NODE} ${PROGRAM} OUTPUT_FILE ${OUT}.new RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the layout program failed: ${rc}")
endif()
file(RENAME ${OUT}.new ${OUT})
