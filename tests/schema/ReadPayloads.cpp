// Reads payload texts with the contracts library's FromJsonString, the way
// the type factories do, and prints one JSON line per text: whether it
// parsed and, when it did, the members it read.
//
// Input on standard input, any number of records, each
//   NAME SIZE\n
//   SIZE bytes of payload text
// where NAME is the reference type that selects the contract: UidObject
// (InteropObjRef _2014_02), Occurrence (OccSelection _2014_10) or
// Occurrence2 (OccSelection _2015_10). Output, per record:
//   {"ok":false,"why":REASON}     the stand-in's reason for the refusal
//   {"ok":true,"members":{...}}   members as the contract holds them
// Exit code 0 when every record was read, 2 on a malformed record.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"
#include "Standin/ContractReads.h"

namespace {

namespace BI = Com::Morvane::Dravo::BrowserInterop;
using ObjRef = BI::Infrastructure::Services::Core::_2014_02::InteropObjRef;
using OccSelection1 = BI::Solutions::Services::Selection::_2014_10::OccSelection;
using OccSelection2 = BI::Solutions::Services::Selection::_2015_10::OccSelection;
using Json = nlohmann::ordered_json;

Json Members(const ObjRef& ref) { return Json{{"extra", ref.extra}, {"uid", ref.uid}, {"type", ref.type}}; }

Json Members(const OccSelection1& selection) {
  return Json{{"occurrenceIds", selection.occurrenceIds},
              {"product", Members(selection.product)},
              {"element", Members(selection.element)}};
}

Json Members(const OccSelection2& selection) {
  Json pairs = Json::array();
  for (const auto& pair : selection.namedRefs) pairs.push_back(Json{{"key", pair.key}, {"value", pair.value}});
  return Json{{"occurrenceIds", selection.occurrenceIds}, {"namedRefs", pairs}};
}

template <class Contract>
Json Read(const std::string& text, Standin::ContractKind kind) {
  Contract contract;
  if (!contract.FromJsonString(text)) return Json{{"ok", false}, {"why", Standin::ExplainContractRead(kind, text)}};
  return Json{{"ok", true}, {"members", Members(contract)}};
}

Json ReadAs(const std::string& name, const std::string& text) {
  if (name == "UidObject") return Read<ObjRef>(text, Standin::ContractKind::ObjRef);
  if (name == "Occurrence") return Read<OccSelection1>(text, Standin::ContractKind::OccSelection);
  if (name == "Occurrence2") return Read<OccSelection2>(text, Standin::ContractKind::OccSelection2);
  throw std::runtime_error("unknown contract " + name);
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string name;
  std::size_t size = 0;
  std::size_t records = 0;
  try {
    while (std::cin >> name >> size) {
      if (std::cin.get() != '\n') throw std::runtime_error("expected a line break after the size");
      std::string text(size, '\0');
      if (!std::cin.read(text.data(), static_cast<std::streamsize>(size)))
        throw std::runtime_error("the text ends before its size");
      // The members are read valid UTF-8; a reason quotes only keys read.
      std::cout << ReadAs(name, text).dump(-1, ' ', false, Json::error_handler_t::strict) << '\n';
      ++records;
    }
    if (!std::cin.eof()) throw std::runtime_error("expected NAME SIZE");
  } catch (const std::exception& error) {
    std::cerr << "read-payloads: record " << records << ": " << error.what() << '\n';
    return 2;
  }
  std::cout.flush();
  return std::cout ? 0 : 2;
}
