# Compares what a module exports with a list of demangled names, one a line.
# cmake -DNM=<nm> -DMODULE=<module> -DEXPECTED=<list> -P CheckExports.cmake
# A destructor's complete and base variants demangle alike and count once.
foreach(var NM MODULE EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckExports: ${var} is not set")
  endif()
endforeach()

execute_process(
  COMMAND ${NM} --demangle --dynamic --defined-only --extern-only ${MODULE}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "CheckExports: ${NM} failed on ${MODULE}: ${errors}")
endif()

# "<address> <kind> <name>" -> "<name>"
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES exported)
list(SORT exported)

file(STRINGS ${EXPECTED} expected)
list(REMOVE_DUPLICATES expected)
list(SORT expected)

set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${expected})
set(missing ${expected})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()

if(unexpected OR missing)
  list(JOIN unexpected "\n  " unexpectedText)
  list(JOIN missing "\n  " missingText)
  message(FATAL_ERROR "${MODULE} exports the wrong set.\nNot expected:\n  ${unexpectedText}\nMissing:\n  ${missingText}")
endif()
list(LENGTH exported count)
message(STATUS "${MODULE}: exports as expected (${count} operations)")
