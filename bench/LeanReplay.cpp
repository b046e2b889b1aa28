// The least a replay of a session of CreateKindAEvents calls over UID
// references must do, and nothing else: read the file, make each call's
// reference list, copy each payload once (as grouping by type does), read
// each copy once with the host's reader into its contract, and write one
// line of the UIDs per call. Set beside `vornelink-host run` on the same
// file; reports its seconds and peak resident bytes on standard error as
// `run --times` does.
//
//   vornelink_bench_lean_replay SESSION

#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "BrowserInterop/InteropObjRef.h"
#include "PeakResident.h"

namespace {

namespace Core = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core;

struct Reference {
  std::string type;
  std::string payload;
};

// The UIDs as one JSON line; UIDs of this session need no escapes, and one
// that does is written as it is, which the timing does not mind.
void WriteLine(const std::vector<std::string>& uids, std::string& line) {
  line.assign("{\"op\":\"CreateKindAEvents\",\"uids\":[");
  for (std::size_t i = 0; i < uids.size(); ++i) {
    if (i != 0) line.push_back(',');
    line.push_back('"');
    line.append(uids[i]);
    line.push_back('"');
  }
  line.append("]}\n");
  std::fwrite(line.data(), 1, line.size(), stdout);
}

int Replay(const char* path) {
  simdjson::padded_string text;
  if (const auto error = simdjson::padded_string::load(path).get(text)) {
    std::fprintf(stderr, "cannot read %s: %s\n", path, simdjson::error_message(error));
    return 1;
  }
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document session = parser.iterate(text);
  std::string line;
  for (simdjson::ondemand::object call : session["calls"]) {
    std::vector<Reference> references;
    for (simdjson::ondemand::object object : call["objects"]) {
      Reference& reference = references.emplace_back();
      reference.type = std::string_view(object["type"]);
      simdjson::ondemand::value payload = object["payload"];
      if (payload.type() == simdjson::ondemand::json_type::string) {
        reference.payload = std::string_view(payload.get_string());
      } else {
        reference.payload = std::string_view(simdjson::to_json_string(payload));
      }
    }
    std::vector<std::string> copies;
    copies.reserve(references.size());
    for (const Reference& reference : references) copies.push_back(reference.payload);
    std::vector<std::string> uids;
    uids.reserve(copies.size());
    for (const std::string& copy : copies) {
      Core::_2014_02::InteropObjRef parsed;
      if (parsed.FromJsonString(copy)) uids.push_back(std::move(parsed.uid));
    }
    WriteLine(uids, line);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vornelink_bench_lean_replay SESSION\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  int status;
  try {
    status = Replay(argv[1]);
  } catch (const simdjson::simdjson_error& error) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
    return 1;
  }
  std::fflush(stdout);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "{\"runSeconds\":%.6f,\"peakBytes\":%lld}\n", seconds, VornelinkBench::PeakResidentBytes());
  return status;
}
