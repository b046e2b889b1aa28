# The fuzz targets, listed once. For each name: its source in fuzz/, the
# libraries it links, its dictionary in fuzz/, and its committed corpus in
# fuzz/corpus/<name>. fuzz/CMakeLists.txt builds them with libFuzzer as
# fuzz_<name> and writes "name dictionary" lines to <build>/fuzz/targets,
# from which scripts/fuzz.sh and fuzz/grow.sh take them; tests/robustness
# replays each corpus without libFuzzer as robustness_fuzz_<name>_replay.
set(VORNELINK_FUZZ_TARGETS contracts factory readers)

set(VORNELINK_FUZZ_contracts_SOURCE ContractsFuzzer.cpp)
set(VORNELINK_FUZZ_contracts_LIBS vornelink_unit standin_host)
set(VORNELINK_FUZZ_contracts_DICT json.dict)

set(VORNELINK_FUZZ_factory_SOURCE FactoryFuzzer.cpp)
set(VORNELINK_FUZZ_factory_LIBS vornelink_unit standin_host)
set(VORNELINK_FUZZ_factory_DICT json.dict)

# vornelink-host's two session readers on the same text.
set(VORNELINK_FUZZ_readers_SOURCE ReadersFuzzer.cpp)
set(VORNELINK_FUZZ_readers_LIBS vornelink_host_core)
set(VORNELINK_FUZZ_readers_DICT readers.dict)
