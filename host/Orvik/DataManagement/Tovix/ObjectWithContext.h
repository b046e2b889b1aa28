#pragma once

#include <vector>

#include "Orvik/DataManagement/DatabaseIdentifier.h"
#include "Orvik/Memory/ChainedHashMap.h"
#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Memory/SharedPtr.h"

namespace Orvik::DataManagement::Tovix {

// An object handed to the event service together with its context. Lives on
// the ordinary heap, owned through SharedPtr.
struct ObjectWithContext {
  using StringMap = Memory::ChainedHashMap<Memory::SMString, Memory::SMString, Memory::TextHasher>;
  using IdentifierMap = Memory::ChainedHashMap<Memory::SMString, DatabaseIdentifier, Memory::TextHasher>;

  Memory::SMString uid;
  DatabaseIdentifier databaseId;
  StringMap contextUids;
  StringMap contextValues;
  IdentifierMap contextIds;
};

using ObjectWithContextList =
    std::vector<Memory::SharedPtr<ObjectWithContext>, Memory::SMAlloc<Memory::SharedPtr<ObjectWithContext>>>;

}  // namespace Orvik::DataManagement::Tovix
