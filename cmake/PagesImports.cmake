# Writes what the executable must hold and export for the pages library: the library's undefined
# symbols, as a linker response file (one --undefined per symbol, which pulls the code in from the
# application's static libraries, and a dynamic list that exports exactly those).
#   cmake -DNM=<nm> -DLIBRARY=<vornik-pages.so> -DOUTPUT=<file.rsp> -P PagesImports.cmake
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(options "")
set(list "{\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_.$]+)(@[^ ]*)? U ")
    set(symbol ${CMAKE_MATCH_1})
    string(APPEND options "--undefined=${symbol}\n")
    string(APPEND list "  ${symbol};\n")
  endif()
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUTPUT}.list "${list}")
string(APPEND options "--dynamic-list=${OUTPUT}.list\n")
file(WRITE ${OUTPUT} "${options}")
