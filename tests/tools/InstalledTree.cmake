# What a user does with an installed tree (cmake --install or a package's
# contents), as the README says: vornelink-host finds the installed plug-in
# and replays an installed example, man finds the page through PATH, and a
# module of the host (consumer/) and a host of the plug-in (host/) build
# against the package and run.
# check_installed_tree(PREFIX SCRATCH): GENERATOR, CXX and SANITIZE as for
# InstallTest.cmake.

set(INSTALLED_TREE_PROJECTS ${CMAKE_CURRENT_LIST_DIR})

# run(COMMAND...): fails the test when the command does; out is its output.
# It runs in RUN_DIRECTORY when that is set.
function(run)
  set(where "")
  if(RUN_DIRECTORY)
    set(where WORKING_DIRECTORY ${RUN_DIRECTORY})
  endif()
  execute_process(COMMAND ${ARGN} ${where} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nexit: ${rc}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_in text expected what)
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what} lacks \"${expected}\":\n${text}")
  endif()
endfunction()

function(check_installed_tree prefix scratch)
  foreach(file
      include/vornelink/host/Orvik/Tovix/ApplicationEvent.h
      include/vornelink/contracts/BrowserInterop/InteropObjRef.h
      include/vornelink/standin/Standin/Services.h
      include/vornelink/plugin/IApplicationEventFactory.h
      share/vornelink/examples/tour.json
      share/vornelink/schema/session.schema.json)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "not installed: ${file}")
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

  # The README's command, from the top of the installed tree.
  execute_process(COMMAND bin/vornelink-host run share/vornelink/examples/tour.json
    WORKING_DIRECTORY ${prefix} RESULT_VARIABLE rc OUTPUT_VARIABLE lines ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "bin/vornelink-host run share/vornelink/examples/tour.json: ${rc}\n${err}")
  endif()
  expect_in("${lines}" "\"op\":\"CreateSelectionEvents\"" "the replay of the installed tour.json")

  # The recording build, beside the plug-in, in its place.
  cmake_path(REPLACE_FILENAME plugin libvornelink-recording.so OUTPUT_VARIABLE recording)
  run(${prefix}/bin/vornelink-host run --plugin ${recording} ${prefix}/share/vornelink/examples/tour.json)
  expect_in("${out}" "\"op\":\"CreateSelectionEvents\"" "the replay of tour.json through ${recording}")

  if(EXISTS ${prefix}/share/man/man1/vornelink-host.1)
    find_program(MAN man)
    if(MAN)
      # man looks in ../share/man of each folder on PATH.
      run(${CMAKE_COMMAND} -E env --unset=MANPATH "PATH=${prefix}/bin:$ENV{PATH}" ${MAN} -w vornelink-host)
      string(STRIP "${out}" found)
      cmake_path(IS_PREFIX prefix "${found}" NORMALIZE inside)
      if(NOT inside)
        message(FATAL_ERROR "with ${prefix}/bin on PATH, man found ${found}")
      endif()
    endif()
  endif()

  set(flags "")
  if(SANITIZE)
    set(flags "-fsanitize=${SANITIZE}")
  endif()
  foreach(project consumer host)
    run(${CMAKE_COMMAND} -S ${INSTALLED_TREE_PROJECTS}/${project} -B ${scratch}/${project} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${flags})
    run(${CMAKE_COMMAND} --build ${scratch}/${project})
  endforeach()
  run(${scratch}/consumer/consumer)
  run(${scratch}/host/host)
  foreach(expected "provider of event type 1\n" "CreateUidKindAEvents received ITEM-1\n")
    expect_in("${out}" "${expected}" "the host's output")
  endforeach()
endfunction()

# Run as a script with PREFIX and SCRATCH: checks that tree.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED PREFIX)
  check_installed_tree(${PREFIX} ${SCRATCH})
endif()
