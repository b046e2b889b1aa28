#pragma once

// The resolution of product UIDs as the host's web-application service
// gives it, kept as equality classes. A real host's identifiers only
// compare for equality, so each class gets a made-up identifier text
// ("id-1", "id-2", ...) under which the stand-in's service resolves its UIDs
// in a replay; UIDs that resolve to the default identifier, or not at all,
// are left out, as the stand-in leaves unknown UIDs unresolved.
//
// A session holds one table for all its calls. When the host answers a UID
// differently later (another class, or no longer resolved), the table
// keeps the first answer, and Classify says which UIDs disagree.
//
// Cost: one ResolveObjects call per selection change, with each distinct
// product or element UID of the call once; finding the class of a UID not
// seen before compares its identifier with one identifier of each class.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "IApplicationEventFactory.h"
#include "Orvik/DataManagement/DatabaseIdentifier.h"
#include "Orvik/DataManagement/Services/Services.h"
#include "Orvik/Memory/CppMemory.h"

namespace Orvik::PDM::Tovix::Interop::Recording {

// Each product and element UID that the occurrence references of both lists
// name, once, in order of first appearance, cut at a zero byte as the
// plug-in sends them. Payloads are read with the host's contracts library
// and nothing is reported for those that do not read. Throws what the
// contracts library or the host allocator throws.
Memory::SMStringList SelectionUids(const ObjectRefList& first, const ObjectRefList& second);

class ResolutionTable {
 public:
  // Files each of uids by what identifiers holds for it. Returns the UIDs
  // whose answer differs from the table's; the table keeps its own.
  std::vector<std::string> Classify(const Memory::SMStringList& uids,
                                    const DataManagement::UidIdentifierMap& identifiers);

  // The members of the session's "resolve" object, without the braces.
  const std::string& Members() const noexcept { return members_; }

 private:
  static constexpr std::size_t kUnresolved = static_cast<std::size_t>(-1);

  std::size_t ClassOf(const DataManagement::DatabaseIdentifier& identifier);

  std::deque<DataManagement::DatabaseIdentifier> classes_;  // one identifier a class
  std::unordered_map<std::string, std::size_t> classOfUid_;
  std::string members_;
};

}  // namespace Orvik::PDM::Tovix::Interop::Recording
