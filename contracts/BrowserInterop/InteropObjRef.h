#pragma once

// Object references of the web client. Constructors and the type names come
// from the contracts library; destruction and copy assignment from this
// module (destroy members in reverse order; assign the base first, then each
// member unless it is its own source).

#include <string>

#include "BrowserInterop/DataContract.h"
#include "BrowserInterop/Export.h"
#include "Orvik/Platform.h"

namespace Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core {

namespace _2014_02 {

// A data-management object as a payload describes it.
class InteropObjRef : public Interop::DataContract {
 public:
  ORVIK_HOST_API InteropObjRef();
  ORVIK_HOST_API InteropObjRef(const InteropObjRef& other);
  VORNELINK_CONTRACT_API ~InteropObjRef();
  // A failed copy leaves the members before it assigned.
  VORNELINK_CONTRACT_API InteropObjRef& operator=(const InteropObjRef& other);

  std::string extra;
  std::string uid;
  std::string type;
};

}  // namespace _2014_02

namespace _2014_10 {

// A reference as the web client reports it: a type name and a JSON payload.
class InteropObjRef : public Interop::DataContract {
 public:
  ORVIK_HOST_API InteropObjRef();
  ORVIK_HOST_API InteropObjRef(const InteropObjRef& other);
  VORNELINK_CONTRACT_API ~InteropObjRef();
  VORNELINK_CONTRACT_API InteropObjRef& operator=(const InteropObjRef& other);

  // The type names of UID objects and of occurrences of both generations.
  ORVIK_HOST_API static const std::string UID_TYPE();
  ORVIK_HOST_API static const std::string OCCURRENCE_TYPE();
  ORVIK_HOST_API static const std::string OCCURRENCE2_TYPE();

  std::string type;
  std::string payload;
};

}  // namespace _2014_10

}  // namespace Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core
