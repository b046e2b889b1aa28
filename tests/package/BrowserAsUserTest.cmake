# The inspector's live browser test as a user without root, in a process
# that may not make user namespaces: Chromium then needs the setuid helper of
# chromium-sandbox. Runs as root only (it makes the user, once, and becomes
# it); reported as skipped elsewhere.
# Arguments: WRAPPER (vornelink-no-userns), USER, SCRATCH, NODE, TEST (the
# browser test file), HOST (vornelink-host), CHROMIUM (may be empty).

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  message("SKIPPED: running the browser as another user needs root")
  return()
endif()

execute_process(COMMAND id -u ${USER} RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
if(missing)
  execute_process(COMMAND useradd --system --user-group --no-create-home --shell /usr/sbin/nologin ${USER}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "useradd ${USER}: ${err}")
  endif()
endif()

# A home of its own for the browser's files.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/home ${SCRATCH}/tmp)
execute_process(COMMAND chown -R ${USER}: ${SCRATCH} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "chown ${SCRATCH} failed")
endif()

# A checkout in a folder closed to other users (a home, a mktemp folder):
# the user is let through each closed folder above the tree, by an ACL entry
# that allows passing only, taken away again once the test is done.
set(opened "")
function(open_folders_above path)
  get_filename_component(folder ${path} DIRECTORY)
  set(closed "")
  while(NOT folder STREQUAL "/" AND NOT folder STREQUAL "")
    execute_process(COMMAND ${WRAPPER} ${USER} test -x ${folder} RESULT_VARIABLE rc)
    if(rc EQUAL 1)
      list(PREPEND closed ${folder})
    elseif(NOT rc EQUAL 0)
      message(FATAL_ERROR "${WRAPPER}: exit ${rc}")
    endif()
    get_filename_component(folder ${folder} DIRECTORY)
  endwhile()
  foreach(folder ${closed})
    execute_process(COMMAND setfacl -m u:${USER}:x ${folder} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      close_folders()
      message(FATAL_ERROR "setfacl on ${folder}: ${err}")
    endif()
    list(APPEND opened ${folder})
    set(opened ${opened} PARENT_SCOPE)
  endforeach()
endfunction()
function(close_folders)
  foreach(folder ${opened})
    execute_process(COMMAND setfacl -x u:${USER} ${folder})
  endforeach()
endfunction()

foreach(path ${TEST} ${HOST} ${NODE})
  open_folders_above(${path})
  execute_process(COMMAND ${WRAPPER} ${USER} test -r ${path} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    close_folders()
    message(FATAL_ERROR "${USER} cannot read ${path} (exit ${rc})\n${err}")
  endif()
endforeach()

set(environment HOME=${SCRATCH}/home TMPDIR=${SCRATCH}/tmp VORNELINK_HOST=${HOST} VORNELINK_REQUIRE_BROWSER_TESTS=1)
if(CHROMIUM)
  list(APPEND environment VORNELINK_CHROMIUM=${CHROMIUM})
endif()
execute_process(COMMAND ${WRAPPER} ${USER} env ${environment} ${NODE} --test ${TEST}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
close_folders()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST} as ${USER} without user namespaces: exit ${rc}\n${out}\n${err}")
endif()
if(NOT out MATCHES "\n# pass [1-9]" OR NOT out MATCHES "\n# fail 0" OR NOT out MATCHES "\n# skipped 0")
  message(FATAL_ERROR "${TEST} as ${USER} did not run all its tests:\n${out}")
endif()
message("${out}")
file(REMOVE_RECURSE ${SCRATCH})
