# The R-free core, relative to src/: the objects src/Makevars lists, less the
# rcpp_* glue and RcppExports, so the one list lives in Makevars.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../../src/Makevars CYCLEDOCK_MAKEVARS)
string(REPLACE "\\\n" " " CYCLEDOCK_MAKEVARS "${CYCLEDOCK_MAKEVARS}")
string(REGEX MATCH "OBJECTS =[^\n]*" CYCLEDOCK_OBJECTS "${CYCLEDOCK_MAKEVARS}")
string(REGEX REPLACE "^OBJECTS =" "" CYCLEDOCK_OBJECTS "${CYCLEDOCK_OBJECTS}")
string(REGEX REPLACE "[\t ]+" ";" CYCLEDOCK_OBJECTS "${CYCLEDOCK_OBJECTS}")
set(CYCLEDOCK_CORE_SOURCES)
foreach(object ${CYCLEDOCK_OBJECTS})
  if(object STREQUAL "" OR object MATCHES "^(rcpp_|RcppExports)")
    continue()
  endif()
  string(REGEX REPLACE "\\.o$" ".cpp" source ${object})
  list(APPEND CYCLEDOCK_CORE_SOURCES ${source})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/../../src/Makevars)
