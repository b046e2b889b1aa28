# The workloads' inputs, the floor and the two peer pipelines, as one
# library: the benchmark programs and the peers' agreement test both use it.
include_guard(GLOBAL)

find_package(nlohmann_json 3 REQUIRED)
find_package(RapidJSON REQUIRED)

add_library(vornelink_bench_peers STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Payloads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceWorkloads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Floor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Peer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeerNlohmann.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeerRapidJson.cpp)
target_include_directories(vornelink_bench_peers PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(vornelink_bench_peers SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
# vornelink_unit brings the contract operations a host needs for the lists
# it holds and the floor reads.
target_link_libraries(vornelink_bench_peers PUBLIC vornelink_unit standin_host PRIVATE nlohmann_json::nlohmann_json)
