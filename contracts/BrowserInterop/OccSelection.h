#pragma once

// One selected occurrence, in the two generations the web client speaks.

#include <string>
#include <vector>

#include "BrowserInterop/DataContract.h"
#include "BrowserInterop/Export.h"
#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/Pair.h"
#include "Orvik/Platform.h"

namespace Com::Morvane::Dravo::BrowserInterop::Solutions::Services::Selection {

namespace _2014_10 {

class OccSelection : public Infrastructure::Interop::DataContract {
 public:
  ORVIK_HOST_API OccSelection();
  ORVIK_HOST_API OccSelection(const OccSelection& other);
  VORNELINK_CONTRACT_API ~OccSelection();
  VORNELINK_CONTRACT_API OccSelection& operator=(const OccSelection& other);

  std::vector<std::string> occurrenceIds;
  Infrastructure::Services::Core::_2014_02::InteropObjRef product;
  Infrastructure::Services::Core::_2014_02::InteropObjRef element;
};

}  // namespace _2014_10

namespace _2015_10 {

// Referenced objects come as pairs: a role name and the JSON text of an
// InteropObjRef _2014_02.
class OccSelection : public Infrastructure::Interop::DataContract {
 public:
  ORVIK_HOST_API OccSelection();
  ORVIK_HOST_API OccSelection(const OccSelection& other);
  VORNELINK_CONTRACT_API ~OccSelection();
  VORNELINK_CONTRACT_API OccSelection& operator=(const OccSelection& other);

  std::vector<std::string> occurrenceIds;
  std::vector<Infrastructure::Services::Pair> namedRefs;
};

}  // namespace _2015_10

}  // namespace Com::Morvane::Dravo::BrowserInterop::Solutions::Services::Selection
