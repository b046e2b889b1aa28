# The versions of vornelink that the CMake package says it serves: this
# minor release and its patches, nothing older or newer (before 1.0 a minor
# release may break what the one before offered).
# Arguments: VERSION_FILE (vornelinkConfigVersion.cmake), VERSION.

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" matched "${VERSION}")
if(NOT matched)
  message(FATAL_ERROR "not a version: ${VERSION}")
endif()
set(major ${CMAKE_MATCH_1})
set(minor ${CMAKE_MATCH_2})
set(patch ${CMAKE_MATCH_3})
math(EXPR next_minor "${minor} + 1")
math(EXPR next_major "${major} + 1")
set(cases
  "${major}.${minor}" TRUE
  "${VERSION}" TRUE
  "${major}.${minor}.0" TRUE
  "${major}.${next_minor}" FALSE
  "${next_major}.0" FALSE)
if(minor GREATER 0)
  math(EXPR previous_minor "${minor} - 1")
  list(APPEND cases "${major}.${previous_minor}" FALSE)
endif()
if(patch GREATER 0)
  list(APPEND cases "${major}.${minor}.${patch}9" FALSE)
endif()

# find_package's variables, as it sets them before it includes the file.
function(compatible wanted result)
  string(REPLACE "." ";" parts "${wanted}")
  list(LENGTH parts count)
  set(PACKAGE_FIND_VERSION ${wanted})
  set(PACKAGE_FIND_VERSION_COUNT ${count})
  list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
  list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
  set(PACKAGE_FIND_VERSION_PATCH 0)
  if(count GREATER 2)
    list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
  endif()
  set(PACKAGE_FIND_VERSION_RANGE FALSE)
  set(CMAKE_SIZEOF_VOID_P 8)
  include(${VERSION_FILE})
  set(${result} ${PACKAGE_VERSION_COMPATIBLE} PARENT_SCOPE)
endfunction()

while(cases)
  list(POP_FRONT cases wanted expected)
  compatible(${wanted} got)
  if(NOT got STREQUAL expected AND NOT (expected STREQUAL "FALSE" AND got STREQUAL ""))
    message(FATAL_ERROR "vornelink ${VERSION} answers find_package(vornelink ${wanted}) with compatible=${got}, "
                        "expected ${expected}")
  endif()
endwhile()
