// Tying reads to references where the record does not fit the grouping,
// which a run of the plug-in never shows: the records are made here. A read
// is tied only to a reference of its contract and its text's size; reads
// that fit none are listed without a reference, and still count as reads of
// their type for the notes.

#include "Reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "JsonWriter.h"

namespace VornelinkHostTest {
namespace {

using nlohmann::json;
using Standin::ContractKind;
using Standin::ContractRead;
using VornelinkHost::CallReads;
using VornelinkHost::Operation;

Orvik::PDM::Tovix::Interop::ObjectRefList Refs(const std::vector<std::pair<std::string, std::string>>& refs) {
  Orvik::PDM::Tovix::Interop::ObjectRefList list(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    list[i].type = refs[i].first;
    list[i].payload = refs[i].second;
  }
  return list;
}

ContractRead ReadOf(ContractKind contract, std::uint32_t size) {
  ContractRead read;
  read.contract = contract;
  read.ok = true;
  read.size = size;
  return read;
}

struct TieCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> objects;
  std::vector<ContractRead> reads;
  json expected;  // "reads" and "notes", every read listed
};

const json kTiedFirst = {{"list", "objects"}, {"ref", 0}, {"contract", "UidObject"}, {"ok", true}};
const json kUntied = {{"contract", "UidObject"}, {"ok", true}};

std::vector<TieCase> TieCases() {
  return {
      {"every read fits", {{"UidObject", "{}"}, {"UidObject", "{\"uid\":\"a\"}"}},
       {ReadOf(ContractKind::ObjRef, 2), ReadOf(ContractKind::ObjRef, 11)},
       {{"reads", {kTiedFirst, {{"list", "objects"}, {"ref", 1}, {"contract", "UidObject"}, {"ok", true}}}},
        {"notes", json::array()}}},
      // The second read is of a text of another size than the second
      // reference's: it and the reads after it are no reference's.
      {"a read of another size", {{"UidObject", "{}"}, {"UidObject", "{\"uid\":\"a\"}"}},
       {ReadOf(ContractKind::ObjRef, 2), ReadOf(ContractKind::ObjRef, 5), ReadOf(ContractKind::ObjRef, 11)},
       {{"reads", {kTiedFirst, kUntied, kUntied}}, {"notes", json::array()}}},
      // Read, though tied to none: its type is no untouched one.
      {"only reads of another size", {{"UidObject", "{}"}},
       {ReadOf(ContractKind::ObjRef, 7)},
       {{"reads", {kUntied}}, {"notes", json::array()}}},
  };
}

TEST(CallReads, TiesAReadOnlyToAReferenceOfItsSize) {
  for (const TieCase& c : TieCases()) {
    SCOPED_TRACE(c.name);
    const auto objects = Refs(c.objects);
    CallReads reads(Operation::CreateKindCEvents, objects, {});
    Standin::ContractReads records;
    records.reads = c.reads;
    reads.Tie(std::move(records));
    VornelinkHost::JsonWriter out(false);
    out.BeginObject();
    reads.Write(out, true);
    out.EndObject();
    EXPECT_EQ(json::parse(out.Take()), c.expected);
  }
}

}  // namespace
}  // namespace VornelinkHostTest
