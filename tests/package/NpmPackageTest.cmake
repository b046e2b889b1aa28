# Packs web/ as npm would publish it (npm pack), installs the tarball into a
# scratch project of its own, and runs a Node script there that imports the
# client by the package's name and uses it against vornelink-host serve.
# Arguments: WEB_DIR, SCRATCH, NPM, NODE, HOST (vornelink-host), HELPER (the
# client tests' module that starts serve).

include(${CMAKE_CURRENT_LIST_DIR}/../tools/InstalledTree.cmake)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/app)
set(RUN_DIRECTORY ${WEB_DIR})
run(${NPM} pack --json --pack-destination ${SCRATCH})
string(JSON tarball GET "${out}" 0 filename)
string(JSON count LENGTH "${out}" 0 files)
set(files "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON file GET "${out}" 0 files ${i} path)
  list(APPEND files ${file})
endforeach()
list(SORT files)
# What the package's "files" admits, and nothing of the page or its tests.
if(NOT files STREQUAL "README.md;package.json;paths.js;vornelink.d.ts;vornelink.js")
  message(FATAL_ERROR "the tarball holds ${files}")
endif()

set(RUN_DIRECTORY ${SCRATCH}/app)
file(WRITE ${SCRATCH}/app/package.json "{\"name\": \"uses-vornelink\", \"private\": true}\n")
# A local tarball with no dependencies: nothing to fetch.
run(${NPM} install --offline --no-audit --no-fund ${SCRATCH}/${tarball})
if(NOT EXISTS ${SCRATCH}/app/node_modules/vornelink/vornelink.js)
  message(FATAL_ERROR "npm install of ${tarball} installed no node_modules/vornelink")
endif()
file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/use-client.mjs ${SCRATCH}/app/use-client.mjs)
run(${CMAKE_COMMAND} -E env VORNELINK_HOST=${HOST} VORNELINK_HOST_HELPER=${HELPER}
  ${NODE} --test ${SCRATCH}/app/use-client.mjs)
message("${out}")
