# The stand-in's contract reader alone, against RapidJSON's in-place parse of
# the same payloads into the same contracts.
add_executable(vornelink_bench_reader ${CMAKE_CURRENT_LIST_DIR}/Reader.cpp)
target_link_libraries(vornelink_bench_reader PRIVATE vornelink_bench_support vornelink_payloads)
target_include_directories(vornelink_bench_reader SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
