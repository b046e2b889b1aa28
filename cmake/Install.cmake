# cmake --install: the plug-in, the stand-in host libraries, vornelink-host,
# the public headers, and the package that find_package(vornelink) reads.
#
# The package's targets, all under vornelink:::
#   contracts         the contract operations (a hidden copy for the module
#                     that links it) with the contract and host headers and
#                     the stand-in contracts library
#   host_headers, contract_headers, standin_control
#   standin_system, standin_eventbus, standin_datamanagement, standin_contracts
#   standin_host      all four stand-in libraries
#   plugin            IApplicationEventFactory.h, what a host calls, with
#                     the host and contract headers it needs
#   vornelink         the plug-in module, to be loaded with dlopen
#   recording         its recording build (libvornelink-recording.so)
include(CMakePackageConfigHelpers)

# The header alone: the plug-in's own folder stays off an installation's
# include path.
add_library(vornelink_plugin_headers INTERFACE)
target_include_directories(vornelink_plugin_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/no/ind>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vornelink/plugin>)
target_link_libraries(vornelink_plugin_headers INTERFACE vornelink_host_headers vornelink_contract_headers)

set(VORNELINK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vornelink)

set_target_properties(vornelink_host_headers PROPERTIES EXPORT_NAME host_headers)
set_target_properties(vornelink_contract_headers PROPERTIES EXPORT_NAME contract_headers)
set_target_properties(standin_control_headers PROPERTIES EXPORT_NAME standin_control)
set_target_properties(vornelink_contracts PROPERTIES EXPORT_NAME contracts)
set_target_properties(vornelink_plugin_headers PROPERTIES EXPORT_NAME plugin)
set_target_properties(vornelink_recording PROPERTIES EXPORT_NAME recording)

install(TARGETS
    vornelink_host_headers vornelink_contract_headers standin_control_headers vornelink_plugin_headers
    standin_system standin_eventbus standin_datamanagement standin_contracts standin_host
    vornelink_contracts vornelink vornelink_recording
  EXPORT vornelinkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vornelink-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The folders the header targets name for an installation.
install(DIRECTORY host/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornelink/host FILES_MATCHING PATTERN "*.h")
install(DIRECTORY contracts/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornelink/contracts FILES_MATCHING PATTERN "*.h")
install(DIRECTORY standin/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornelink/standin FILES_MATCHING PATTERN "*.h")
# The interface of the factory that the plug-in registers, for a host that
# calls it (it needs the host and contract headers above).
install(FILES no/ind/IApplicationEventFactory.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornelink/plugin)
# The example sessions, so that the installed vornelink-host has something to
# replay; their "$schema" (../schema/) names the installed schemas.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vornelink/examples)

get_property(STANDIN_LINKS_MIMALLOC GLOBAL PROPERTY STANDIN_LINKS_MIMALLOC)
if(NOT STANDIN_LINKS_MIMALLOC)
  set(STANDIN_LINKS_MIMALLOC OFF)
endif()
install(EXPORT vornelinkTargets NAMESPACE vornelink:: DESTINATION ${VORNELINK_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vornelinkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vornelinkConfig.cmake
  INSTALL_DESTINATION ${VORNELINK_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornelinkConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vornelinkConfig.cmake ${PROJECT_BINARY_DIR}/vornelinkConfigVersion.cmake
  DESTINATION ${VORNELINK_PACKAGE_DIR})
