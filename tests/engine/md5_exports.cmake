# Fails unless the MD5 library defines exactly its four functions in its dynamic table.
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIB}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" symbols "${out}")
list(SORT symbols)
if(NOT symbols STREQUAL "MD5FINAL;MD5INIT;MD5UPDATE;MD5VERSION")
  message(FATAL_ERROR "unexpected exports: ${symbols}")
endif()
