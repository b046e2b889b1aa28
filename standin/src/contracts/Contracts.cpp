#include "BrowserInterop/DataContract.h"

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"

namespace Com::Morvane::Dravo::BrowserInterop {

namespace Infrastructure::Interop {

class ContractReader {};

DataContract::DataContract(const ContractReader& reader) noexcept : reader_(&reader) {}
DataContract::DataContract(const DataContract& other) noexcept : reader_(other.reader_) {}
DataContract::~DataContract() = default;
DataContract& DataContract::operator=(const DataContract&) { return *this; }

bool DataContract::FromJsonString(const std::string&) { return false; }

}  // namespace Infrastructure::Interop

namespace {
const Infrastructure::Interop::ContractReader kReader;
}

namespace Infrastructure::Services::Core::_2014_02 {
InteropObjRef::InteropObjRef() : DataContract(kReader) {}
InteropObjRef::InteropObjRef(const InteropObjRef& other)
    : DataContract(other), extra(other.extra), uid(other.uid), type(other.type) {}
}  // namespace Infrastructure::Services::Core::_2014_02

namespace Infrastructure::Services::Core::_2014_10 {
InteropObjRef::InteropObjRef() : DataContract(kReader) {}
InteropObjRef::InteropObjRef(const InteropObjRef& other)
    : DataContract(other), type(other.type), payload(other.payload) {}
const std::string InteropObjRef::UID_TYPE() { return "UidObject"; }
const std::string InteropObjRef::OCCURRENCE_TYPE() { return "Occurrence"; }
const std::string InteropObjRef::OCCURRENCE2_TYPE() { return "Occurrence2"; }
}  // namespace Infrastructure::Services::Core::_2014_10

namespace Infrastructure::Services {
Pair::Pair() : DataContract(kReader) {}
Pair::Pair(const Pair& other) : DataContract(other), key(other.key), value(other.value) {}
}  // namespace Infrastructure::Services

namespace Solutions::Services::Selection::_2014_10 {
OccSelection::OccSelection() : DataContract(kReader) {}
OccSelection::OccSelection(const OccSelection& other)
    : DataContract(other), occurrenceIds(other.occurrenceIds), product(other.product), element(other.element) {}
}  // namespace Solutions::Services::Selection::_2014_10

namespace Solutions::Services::Selection::_2015_10 {
OccSelection::OccSelection() : DataContract(kReader) {}
OccSelection::OccSelection(const OccSelection& other)
    : DataContract(other), occurrenceIds(other.occurrenceIds), namedRefs(other.namedRefs) {}
}  // namespace Solutions::Services::Selection::_2015_10

}  // namespace Com::Morvane::Dravo::BrowserInterop
