# The fuzz targets, listed once. For each name: its source in fuzz/, the
# libraries it links, and its committed corpus in fuzz/corpus/<name>.
# fuzz/CMakeLists.txt builds them with libFuzzer as fuzz_<name> and writes
# the names to <build>/fuzz/targets, from which scripts/fuzz.sh and
# fuzz/grow.sh take them; tests/robustness replays each corpus without
# libFuzzer as robustness_fuzz_<name>_replay.
set(VORNELINK_FUZZ_TARGETS contracts factory)

set(VORNELINK_FUZZ_contracts_SOURCE ContractsFuzzer.cpp)
set(VORNELINK_FUZZ_contracts_LIBS vornelink_unit standin_host)

set(VORNELINK_FUZZ_factory_SOURCE FactoryFuzzer.cpp)
set(VORNELINK_FUZZ_factory_LIBS vornelink_unit standin_host)
