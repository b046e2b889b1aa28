# Installs the build into a scratch prefix, checks that the installed
# vornelink-host finds the installed plug-in, and builds and runs a project
# that uses find_package(vornelink).
# Arguments: BUILD_DIR, SCRATCH, CONSUMER, GENERATOR, CXX, SANITIZE.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nexit: ${rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(header host/Orvik/Tovix/ApplicationEvent.h contracts/BrowserInterop/InteropObjRef.h standin/Standin/Services.h)
  if(NOT EXISTS ${prefix}/include/vornelink/${header})
    message(FATAL_ERROR "not installed: include/vornelink/${header}")
  endif()
endforeach()

# No --plugin: the installed program must find the installed plug-in.
run(${prefix}/bin/vornelink-host info)
string(JSON plugin GET "${out}" plugin)
cmake_path(IS_PREFIX prefix "${plugin}" NORMALIZE inside)
if(NOT inside)
  message(FATAL_ERROR "the installed vornelink-host loaded ${plugin}, not the plug-in under ${prefix}")
endif()
string(JSON localisation GET "${out}" localisationNames 0)
if(NOT localisation STREQUAL "libvornelink")
  message(FATAL_ERROR "unexpected info: ${out}")
endif()

# The recording build installed beside the plug-in, in its place.
file(WRITE ${SCRATCH}/session.json [[{"calls": [{"op": "CreateKindAEvents", "objects": []}]}]])
run(${prefix}/bin/vornelink-host run --plugin ${prefix}/lib/libvornelink-recording.so ${SCRATCH}/session.json)

set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${SCRATCH}/consumer -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${flags})
run(${CMAKE_COMMAND} --build ${SCRATCH}/consumer)
run(${SCRATCH}/consumer/consumer)
