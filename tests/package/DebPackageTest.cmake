# Makes the Debian package of the build (cpack -G DEB), checks what it
# declares, and uses what it installs as the README says
# (tests/tools/InstalledTree.cmake).
# Arguments: BUILD_DIR, SCRATCH, GENERATOR, CXX, SANITIZE; MODULES, the file
# names of the plug-in's builds, comma-separated; MIMALLOC, whether a program
# or library links mimalloc, STANDIN_MIMALLOC whether the stand-in does (and
# so the CMake package looks for it); WHERE is
#   unpacked  dpkg -x into a scratch folder, and dpkg -i into a scratch root
#             whose package database is a copy of the system's, so that the
#             declared dependencies are checked against what is installed
#   system    apt-get install of the package file as root, then removed;
#             reported as skipped without root or where /opt/vornelink is
#             already taken

include(${CMAKE_CURRENT_LIST_DIR}/../tools/InstalledTree.cmake)

if(WHERE STREQUAL "system")
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0")
    message("SKIPPED: installing the package into the system needs root")
    return()
  endif()
  if(EXISTS /opt/vornelink)
    message("SKIPPED: /opt/vornelink exists; the test neither overwrites nor removes it")
    return()
  endif()
endif()

file(REMOVE_RECURSE ${SCRATCH})
run(cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}/cpack)
file(GLOB package ${SCRATCH}/cpack/vornelink_*.deb)
list(LENGTH package count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages: ${package}")
endif()

# The libraries' own (from dpkg-shlibdeps) and what find_package(vornelink)
# finds.
run(dpkg-deb --field ${package} Depends)
set(dependencies libc6 libstdc\\+\\+6 libsimdjson[0-9]+ libsimdjson-dev)
if(MIMALLOC)
  list(APPEND dependencies libmimalloc[0-9.]+)
endif()
if(STANDIN_MIMALLOC)
  list(APPEND dependencies libmimalloc-dev)
endif()
foreach(dependency ${dependencies})
  if(NOT out MATCHES "(^|, )${dependency}( |,|$)")
    message(FATAL_ERROR "the package does not depend on ${dependency}: Depends: ${out}")
  endif()
endforeach()

run(dpkg-deb --contents ${package})
string(REPLACE "," ";" modules "${MODULES}")
foreach(module ${modules})
  if(NOT out MATCHES " \\./opt/vornelink/lib/${module}\n")
    message(FATAL_ERROR "the package lacks lib/${module}:\n${out}")
  endif()
endforeach()

if(WHERE STREQUAL "unpacked")
  run(dpkg-deb -x ${package} ${SCRATCH}/unpacked)
  check_installed_tree(${SCRATCH}/unpacked/opt/vornelink ${SCRATCH}/unpacked-use)

  set(root ${SCRATCH}/root)
  file(MAKE_DIRECTORY ${root}/admin/info ${root}/admin/updates)
  file(COPY_FILE /var/lib/dpkg/status ${root}/admin/status)
  file(TOUCH ${root}/admin/available)
  execute_process(COMMAND dpkg --force-not-root --instdir=${root} --admindir=${root}/admin --log=/dev/null
      -i ${package}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    # The database copy has no file lists: dpkg warns of each package.
    string(REGEX REPLACE "dpkg: warning: files list file for package [^\n]*\n" "" err "${err}")
    message(FATAL_ERROR "dpkg -i into a scratch root: ${rc}\n${out}\n${err}")
  endif()
  check_installed_tree(${root}/opt/vornelink ${SCRATCH}/root-use)
elseif(WHERE STREQUAL "system")
  # Only one such test at a time on a machine.
  file(LOCK /tmp/vornelink-package-system-test.lock GUARD PROCESS TIMEOUT 600)
  run(apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 ${package})
  # Used in a process of its own, so that the package is removed whatever
  # the checks find.
  execute_process(COMMAND ${CMAKE_COMMAND} -D PREFIX=/opt/vornelink -D SCRATCH=${SCRATCH}/system-use
      -D GENERATOR=${GENERATOR} -D CXX=${CXX} -D SANITIZE=${SANITIZE}
      -P ${CMAKE_CURRENT_LIST_DIR}/../tools/InstalledTree.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  run(apt-get purge -y -q -o DPkg::Lock::Timeout=300 vornelink)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the package installed in /opt/vornelink:\n${out}\n${err}")
  endif()
  if(EXISTS /opt/vornelink)
    message(FATAL_ERROR "removing the package left /opt/vornelink")
  endif()
else()
  message(FATAL_ERROR "WHERE must be unpacked or system, not '${WHERE}'")
endif()
