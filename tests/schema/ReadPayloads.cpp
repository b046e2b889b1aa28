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
#include <type_traits>

#include <nlohmann/json.hpp>

#include "Payloads/Description.h"
#include "Standin/ContractReads.h"

namespace {

using ObjRef = Vornelink::Payloads::Contracts::ObjRef;
using OccSelection1 = Vornelink::Payloads::Contracts::OccSelection;
using OccSelection2 = Vornelink::Payloads::Contracts::OccSelection2;
using Json = nlohmann::ordered_json;

// Every member the payloads' description gives.
template <class Contract>
Json Members(const Contract& contract) {
  Json members = Json::object();
  Vornelink::Payloads::ForEachMember<Contract>([&](const auto& member) {
    using Member = std::remove_cvref_t<decltype(member)>;
    const auto& value = Member::In(contract);
    Json& shown = members[std::string(member.name)];
    if constexpr (Member::kind == Vornelink::Payloads::Kind::Object) {
      shown = Members(value);
    } else if constexpr (Member::kind == Vornelink::Payloads::Kind::Objects) {
      shown = Json::array();
      for (const auto& element : value) shown.push_back(Members(element));
    } else {
      shown = value;
    }
  });
  return members;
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
