#pragma once

// Helpers shared by the robustness tests: payload texts of the three
// reference types, a census of the stand-in's memory sources and service
// points, and a printable description of what a factory call returned.
//
// Everything here runs on the calling thread and allocates; take a census
// only where no helper of this file is still holding memory.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "IApplicationEventFactory.h"
#include "Standin/Memory.h"
#include "support/FactoryOperations.h"

namespace Robustness {

using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::ObjectRefList;
using Orvik::PDM::Tovix::Interop::ProviderList;
using ObjectRef = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;

// A JSON string literal holding text, every byte outside printable ASCII
// escaped.
std::string Quote(std::string_view text);

// Payload of a UID reference (InteropObjRef _2014_02).
std::string UidPayload(std::string_view uid, std::string_view type = "Part");
// Payload of an occurrence of the older generation (OccSelection _2014_10).
std::string OccurrencePayload(std::string_view productUid, std::string_view elementUid,
                              const std::vector<std::string>& occurrenceIds);
// Payload of an occurrence of the newer generation (OccSelection _2015_10),
// its references given as named pairs; an empty UID leaves its pair out.
std::string Occurrence2Payload(std::string_view productUid, std::string_view contextUid,
                               std::string_view elementUid, const std::vector<std::string>& occurrenceIds);

ObjectRef MakeRef(std::string type, std::string payload);

// Memory sources in a fixed order, for tables.
inline constexpr std::array<Standin::Source, 3> kSources = {
    Standin::Source::HostAllocator, Standin::Source::ControlBlocks, Standin::Source::GlobalHeap};
const char* SourceName(Standin::Source source);

// The kinds of failure point, in the order sweeps visit them: an
// allocation of each memory source, and a host-service point (a locator
// lookup or a service operation).
enum class Point { HostAllocator, ControlBlocks, GlobalHeap, Service };
inline constexpr Point kPoints[] = {Point::HostAllocator, Point::ControlBlocks, Point::GlobalHeap, Point::Service};
const char* PointName(Point point);
// The k-th point of its kind from now (k >= 1) fails, once.
void Arm(Point point, std::size_t k);
void DisarmAll();

struct Census {
  std::array<Standin::AllocationStats, 3> stats;  // in the order of kSources
  std::size_t servicePoints = 0;

  std::size_t Live(std::size_t source) const { return stats[source].live; }
  std::size_t Allocations(std::size_t source) const { return stats[source].allocations; }
};
// Does not allocate.
Census TakeCensus() noexcept;
// Points of the kind passed between two censuses.
std::size_t PointsBetween(const Census& before, const Census& after, Point point);

// Takes (and so frees) what the stand-in recorded on this thread: host
// calls and assertion reports.
void Settle();

// Each provider from index `from` on, one line per aggregated provider, with
// the event it provides: the host call behind a stand-in event, or the data
// items of an occurrence-selection event. Providers that are not
// aggregations are marked "bare".
std::vector<std::string> Describe(const ProviderList& providers, std::size_t from = 0);

// The host calls and assertion reports recorded on this thread, taken.
std::vector<std::string> TakeRecordings();

// Tells LeakSanitizer, where it runs, that object (and what it reaches) is
// kept on purpose: the factory a loaded plug-in never destroys.
void KeepOnPurpose(const void* object);

// The four operations (support/FactoryOperations.h).
using FactoryOperations::Call;
using FactoryOperations::kOperations;
using FactoryOperations::Operation;
using FactoryOperations::OperationName;

}  // namespace Robustness
