# Installs the build into a scratch prefix and uses it as the README says
# (InstalledTree.cmake).
# Arguments: BUILD_DIR, SCRATCH, GENERATOR, CXX, SANITIZE.

include(${CMAKE_CURRENT_LIST_DIR}/InstalledTree.cmake)

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
check_installed_tree(${prefix} ${SCRATCH})
