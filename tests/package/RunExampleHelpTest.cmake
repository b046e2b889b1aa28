# scripts/run-example.sh --help (and -h, wherever it stands) prints its usage
# and neither sets up nor builds: cmake and dpkg-query on PATH are stand-ins
# that leave a mark when run.
# Arguments: SOURCE_DIR, SCRATCH.

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/bin)
foreach(tool cmake dpkg-query apt-get)
  file(WRITE ${SCRATCH}/bin/${tool} "#!/bin/sh\necho ${tool} >> ${SCRATCH}/ran\nexit 1\n")
  file(CHMOD ${SCRATCH}/bin/${tool} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

foreach(arguments "--help" "-h" "examples/occurrences.json;--pretty;--help")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${SCRATCH}/bin:$ENV{PATH}"
      ${SOURCE_DIR}/scripts/run-example.sh ${arguments}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: scripts/run-example.sh \\[SESSION.json\\] \\[OPTION\\]")
    message(FATAL_ERROR "run-example.sh ${arguments}: exit ${rc}\n${out}\n${err}")
  endif()
  if(EXISTS ${SCRATCH}/ran)
    file(READ ${SCRATCH}/ran ran)
    message(FATAL_ERROR "run-example.sh ${arguments} ran ${ran}")
  endif()
endforeach()
