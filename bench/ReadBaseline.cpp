// The floor of `vornelink-host run` end to end: reading a session file and
// parsing it into simdjson's DOM, nothing more. Prints the file's size and
// the seconds taken and the process's peak resident bytes (VmHWM, which
// unlike getrusage's figure leaves out the memory of the program that
// started it), to set beside the whole run on that file.
//
//   vornelink_bench_read_baseline SESSION

#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "PeakResident.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vornelink_bench_read_baseline SESSION\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  simdjson::padded_string text;
  if (const auto error = simdjson::padded_string::load(argv[1]).get(text)) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], simdjson::error_message(error));
    return 1;
  }
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (const auto error = parser.parse(text).get(root)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], simdjson::error_message(error));
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The root's type, so that the parse is used.
  std::printf("{\"bytes\": %zu, \"seconds\": %.4f, \"peakBytes\": %lld, \"root\": \"%c\"}\n", text.size(), seconds,
              VornelinkBench::PeakResidentBytes(), static_cast<char>(root.type()));
  return 0;
}
