// The resolution table on its own: equality classes of what a service
// answered, and the UIDs of a selection change as the plug-in sends them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Orvik/System/Assertion.h"
#include "Resolution.h"
#include "Standin/Diagnostics.h"
#include "Support.h"

namespace RecordingTest {
namespace {

using namespace Robustness;
using Orvik::DataManagement::DatabaseIdentifier;
using Orvik::DataManagement::UidIdentifierMap;
using Orvik::Memory::SMString;
using Orvik::Memory::SMStringList;
using Orvik::PDM::Tovix::Interop::Recording::ResolutionTable;
using Orvik::PDM::Tovix::Interop::Recording::SelectionUids;

struct Answer {
  const char* uid;
  const char* identifier;  // null: the default identifier; absent from the map when the uid is not listed
};

UidIdentifierMap Answers(const std::vector<Answer>& answers) {
  UidIdentifierMap map;
  for (const Answer& answer : answers) {
    if (answer.identifier == nullptr) {
      map.Emplace(SMString(answer.uid), DatabaseIdentifier());
    } else {
      map.Emplace(SMString(answer.uid), DatabaseIdentifier(answer.identifier));
    }
  }
  return map;
}

SMStringList Uids(const std::vector<std::string>& uids) {
  SMStringList list;
  for (const std::string& uid : uids) list.emplace_back(uid.data(), uid.size());
  return list;
}

TEST(ResolutionTable, GroupsAsTheServiceDidAndLeavesTheUnresolvedOut) {
  ResolutionTable table;
  // E is not in the map; D is, with the default identifier.
  EXPECT_TRUE(table.Classify(Uids({"A", "B", "C", "D", "E"}),
                             Answers({{"A", "db:x"}, {"B", "db:x"}, {"C", "db:y"}, {"D", nullptr}}))
                  .empty());
  EXPECT_EQ(table.Members(), R"("A": "id-1", "B": "id-1", "C": "id-2")");

  // A later call: F joins A's class; A answered otherwise and D now
  // resolved are reported, and the table keeps its first answers.
  const std::vector<std::string> disagreeing =
      table.Classify(Uids({"A", "D", "F", "C"}), Answers({{"A", "db:y"}, {"D", "db:x"}, {"F", "db:x"}, {"C", "db:y"}}));
  EXPECT_EQ(disagreeing, (std::vector<std::string>{"A", "D"}));
  EXPECT_EQ(table.Members(), R"("A": "id-1", "B": "id-1", "C": "id-2", "F": "id-1")");
}

TEST(ResolutionTable, KeysAreWrittenAsTheSessionReaderReadsThem) {
  ResolutionTable table;
  table.Classify(Uids({std::string("q\"b\\\x01", 5), "\xc3\xa9", "\xff"}),
                 Answers({{"q\"b\\\x01", "1"}, {"\xc3\xa9", "2"}, {"\xff", "3"}}));
  EXPECT_EQ(table.Members(), R"("q\"b\\\u0001": "id-1", "é": "id-2", "\ufffd": "id-3")");
}

TEST(SelectionUids, AreTheProductAndElementUidsAsThePluginSendsThemWithoutReports) {
  const std::string occurrence = ObjectRef::OCCURRENCE_TYPE();
  const std::string occurrence2 = ObjectRef::OCCURRENCE2_TYPE();
  const ObjectRefList first = {
      MakeRef(occurrence, OccurrencePayload("P1", "E1", {"o1"})),
      MakeRef(occurrence, OccurrencePayload("P1", "E2", {"o2"})),            // P1 once
      MakeRef(occurrence, OccurrencePayload(std::string("\0x", 2), "", {})),  // cut: ""
      MakeRef(occurrence, "not json"),
      MakeRef("Folder", OccurrencePayload("F1", "F2", {})),
      MakeRef(ObjectRef::UID_TYPE(), UidPayload("U1")),
  };
  const ObjectRefList second = {MakeRef(occurrence2, Occurrence2Payload("P2", "C1", "E3", {})),
                                MakeRef(occurrence2, "[]")};
  const int level = MACH__checking_level;
  MACH__checking_level = 1;
  const SMStringList uids = SelectionUids(first, second);
  MACH__checking_level = level;
  std::vector<std::string> texts;
  for (const SMString& uid : uids) texts.emplace_back(uid.data(), uid.size());
  EXPECT_EQ(texts, (std::vector<std::string>{"P1", "E1", "E2", "", "P2", "E3"}));
  EXPECT_TRUE(Standin::TakeAssertionReports().empty()) << "the recorder reported a payload";
}

}  // namespace
}  // namespace RecordingTest
