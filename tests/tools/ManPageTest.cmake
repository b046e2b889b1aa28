# Installs the man page alone into a scratch prefix and reads it with man(1):
# it must be where man looks for it, format without warnings, and hold the
# help's synopsis, options and payloads and the version.
# Arguments: BUILD_DIR, SCRATCH, MANDIR, VERSION; MADE is false when the build
# makes no man page.

if(NOT MADE)
  message("SKIPPED: this build makes no man page (help2man was not found)")
  return()
endif()
find_program(MAN man)
if(NOT MAN)
  message("SKIPPED: man is not installed")
  return()
endif()

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH} --component man
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install --component man: ${rc}\n${out}${err}")
endif()
set(page ${SCRATCH}/${MANDIR}/man1/vornelink-host.1)
if(NOT EXISTS ${page})
  message(FATAL_ERROR "not installed: ${MANDIR}/man1/vornelink-host.1")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 ${MAN} --warnings -l ${page}
  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "man -l ${page}: ${rc}\n${err}")
endif()
foreach(expected
    "vornelink-host - replay web-client reports"
    "SYNOPSIS\n       vornelink-host run [OPTION]... SESSION"
    "OPTIONS\n       --plugin=PATH"
    "-V, --version"
    "Occurrence2"
    "\"Xel0Element\""
    "vornelink-host ${VERSION}")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the man page lacks \"${expected}\":\n${text}")
  endif()
endforeach()
