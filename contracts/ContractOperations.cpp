// Destruction and copy assignment of the contracts this module exports.
// Destructors destroy the added members in reverse order, then the base
// (what = default does). Assignments copy the base first, always, then each
// member in declaration order unless it is its own source; a failure leaves
// the members before it assigned.

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"

namespace Com::Morvane::Dravo::BrowserInterop {

namespace {

template <class Member>
void AssignMember(Member& target, const Member& source) {
  if (&target != &source) target = source;
}

// InteropObjRef _2014_10 and Pair: the base and two strings.
void AssignTwoStrings(Infrastructure::Interop::DataContract& target, std::string& first, std::string& second,
                      const Infrastructure::Interop::DataContract& source, const std::string& sourceFirst,
                      const std::string& sourceSecond) {
  target.Infrastructure::Interop::DataContract::operator=(source);
  AssignMember(first, sourceFirst);
  AssignMember(second, sourceSecond);
}

}  // namespace

namespace Infrastructure::Services::Core::_2014_10 {

InteropObjRef::~InteropObjRef() = default;

InteropObjRef& InteropObjRef::operator=(const InteropObjRef& other) {
  AssignTwoStrings(*this, type, payload, other, other.type, other.payload);
  return *this;
}

}  // namespace Infrastructure::Services::Core::_2014_10

namespace Infrastructure::Services {

Pair::~Pair() = default;

Pair& Pair::operator=(const Pair& other) {
  AssignTwoStrings(*this, key, value, other, other.key, other.value);
  return *this;
}

}  // namespace Infrastructure::Services

namespace Infrastructure::Services::Core::_2014_02 {

InteropObjRef::~InteropObjRef() = default;

InteropObjRef& InteropObjRef::operator=(const InteropObjRef& other) {
  DataContract::operator=(other);
  AssignMember(extra, other.extra);
  AssignMember(uid, other.uid);
  AssignMember(type, other.type);
  return *this;
}

}  // namespace Infrastructure::Services::Core::_2014_02

namespace Solutions::Services::Selection::_2014_10 {

OccSelection::~OccSelection() = default;

OccSelection& OccSelection::operator=(const OccSelection& other) {
  DataContract::operator=(other);
  AssignMember(occurrenceIds, other.occurrenceIds);
  product = other.product;
  element = other.element;
  return *this;
}

}  // namespace Solutions::Services::Selection::_2014_10

namespace Solutions::Services::Selection::_2015_10 {

OccSelection::~OccSelection() = default;

OccSelection& OccSelection::operator=(const OccSelection& other) {
  DataContract::operator=(other);
  AssignMember(occurrenceIds, other.occurrenceIds);
  AssignMember(namedRefs, other.namedRefs);
  return *this;
}

}  // namespace Solutions::Services::Selection::_2015_10

}  // namespace Com::Morvane::Dravo::BrowserInterop
