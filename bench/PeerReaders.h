#pragma once

// The JSON side of the peer pipeline, one reader per JSON library, so that
// the pipeline around them is the same code for both.

#include <string>
#include <vector>

namespace VornelinkBench::Peer::Detail {

// What the pipeline takes from an occurrence payload of either generation.
struct Entry {
  std::string product;
  std::string productContext;
  std::string element;
  std::vector<std::string> occurrenceIds;
};

// Each is given the pipeline's own copy of a payload, which it may
// overwrite as it reads (RapidJSON parses in place).
struct Reader {
  // The UID and type of a UID reference; false when it is no JSON object.
  bool (*parseUid)(std::string& payload, std::string& uid, std::string& type);
  // occurrence2: the payload is an Occurrence2 selection (named pairs whose
  // values are references as JSON texts), else an Occurrence one.
  bool (*parseEntry)(bool occurrence2, std::string& payload, Entry& entry);
};

extern const Reader NLOHMANN_READER;
extern const Reader RAPIDJSON_READER;

}  // namespace VornelinkBench::Peer::Detail
