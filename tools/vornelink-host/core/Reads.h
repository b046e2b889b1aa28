#pragma once

// The members a line adds after what the host received: "reads", the
// plug-in's reads of the call's payloads, each tied to the reference it came
// from, and "notes", what a person would want pointed out that the plug-in,
// by its rules, does not report. schema/output-line.schema.json describes
// both.
//
// The host sees only payload texts, so a read is tied to its reference by
// replaying the grouping: the plug-in reads the payloads of one type in
// input order (the first list's, then the second's), one type after another
// in its dispatch order, and after each Occurrence2 payload the values of
// the named references it understands, in their order. The dispatch order
// is the order of the reads themselves: each type's contract is read by its
// own class. Every read is checked against the reference it is tied to
// (contract and text size); from a read that does not fit on, reads are
// listed without a reference.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IApplicationEventFactory.h"
#include "JsonWriter.h"
#include "Session.h"
#include "Standin/ContractReads.h"

namespace VornelinkHost {

class CallReads {
 public:
  // Keeps what tying needs of the call's lists, before they are freed:
  // each reference's type and text size, 8 bytes a reference.
  CallReads(Operation op, const Orvik::PDM::Tovix::Interop::ObjectRefList& first,
            const Orvik::PDM::Tovix::Interop::ObjectRefList& second);

  // Takes what the contracts library recorded during the call.
  void Tie(Standin::ContractReads records) { records_ = std::move(records); }

  // Writes the members "reads" (every read, or only those that failed or
  // whose named references failed) and "notes".
  void Write(JsonWriter& out, bool everyRead) const;

 private:
  struct RefAt {
    std::size_t list;  // 0: objects or first, 1: second
    std::size_t index;
  };
  struct TopRead;
  template <class Visit>
  void Walk(Visit visit) const;

  // The parts of Write: the reads, marking the types they touched and the
  // selection entries left out of the groups; the notes of the types not
  // touched; the note of the entries left out.
  void WriteReads(JsonWriter& out, bool everyRead, std::vector<bool>& touched, std::vector<RefAt>& leftOut) const;
  void WriteRead(JsonWriter& out, const TopRead& top, bool everyRead, bool pairFailed) const;
  void WriteUntouched(JsonWriter& out, const std::vector<bool>& touched) const;
  void WriteLeftOut(JsonWriter& out, std::vector<RefAt> leftOut) const;
  // {"list": ..., "ref": N}
  void WriteRefAt(JsonWriter& out, const RefAt& at) const;
  std::string_view ListName(std::size_t list) const;

  Operation op_;
  // Type names in the order they first occur, and the index of the three
  // known ones among them (or none).
  std::vector<std::string> types_;
  std::uint32_t known_[3];
  // Per list: each reference's index into types_ and its text's size.
  std::vector<std::uint32_t> typeOf_[2];
  std::vector<std::uint32_t> sizeOf_[2];
  Standin::ContractReads records_;
};

}  // namespace VornelinkHost
