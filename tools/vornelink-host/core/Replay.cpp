#include "Replay.h"

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "BrowserInterop/InteropObjRef.h"
#include "JsonWriter.h"
#include "Orvik/DataManagement/Tovix/OccurrenceSelectionEventData.h"
#include "Orvik/Error/Exception.h"
#include "Orvik/System/Assertion.h"
#include "Orvik/Tovix/BaseApplicationEvent.h"
#include "Reads.h"
#include "CallDocument.h"
#include "Standin/ContractReads.h"
#include "Standin/Diagnostics.h"
#include "Standin/Services.h"

namespace VornelinkHost {

namespace {

using Orvik::Memory::SharedPtr;
using Orvik::Tovix::EventProviderAggregation;
using Orvik::Tovix::IApplicationEvent;
using Orvik::Tovix::IApplicationEventProvider;
using Orvik::Tovix::IApplicationEventTypes;
using SelectionEventData = Orvik::DataManagement::Tovix::_2016_03::OccurrenceSelectionEventData;
// The class of the plug-in's own event, as the event bus declares it.
using SelectionEvent = Orvik::Tovix::BaseApplicationEvent<IApplicationEventTypes::OccurrenceSelectionChanged,
                                                          SelectionEventData, Orvik::Tovix::_2016_03::VersionConstants>;
using Orvik::PDM::Tovix::Interop::ObjectRefList;
using Orvik::PDM::Tovix::Interop::ProviderList;
namespace Core = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core;

// The call's own lists are the factory's: a copy of each, or the lists
// themselves, which leaves the call without references.
ObjectRefList MakeRefList(const ObjectRefList& refs) { return refs; }
ObjectRefList MakeRefList(ObjectRefList&& refs) { return std::move(refs); }

template <class Strings>
void WriteStrings(JsonWriter& out, const Strings& strings) {
  out.BeginArray();
  for (const auto& text : strings) out.String(std::string_view(text.data(), text.size()));
  out.EndArray();
}

void WriteHostCall(JsonWriter& out, const Standin::HostCall& call) {
  out.BeginObject();
  out.Key("service");
  out.String(call.service);
  out.Key("op");
  out.String(call.op);
  if (call.code) {
    out.Key("code");
    out.Unsigned(*call.code);
  }
  if (call.op.rfind("CreateContext", 0) == 0) {
    out.Key("objects");
    out.BeginArray();
    for (const Standin::RecordedObject& object : call.objects) {
      out.BeginObject();
      out.Key("uid");
      out.String(object.uid);
      out.Key("contextUids");
      out.BeginObject();
      for (const auto& [key, value] : object.contextUids) {
        out.Key(key);
        out.String(value);
      }
      out.EndObject();
      out.EndObject();
    }
    out.EndArray();
  } else if (call.op == "CreateUidSelectionEvents") {
    out.Key("first");
    WriteStrings(out, call.uids);
    out.Key("second");
    WriteStrings(out, call.second);
  } else {
    out.Key("uids");
    WriteStrings(out, call.uids);
  }
  out.EndObject();
}

void WriteAssertion(JsonWriter& out, const Standin::AssertionReport& report) {
  out.BeginObject();
  out.Key("file");
  out.String(report.file);
  out.Key("line");
  out.Integer(report.line);
  out.Key("format");
  out.String(report.format);
  out.Key("text");
  out.String(report.text);
  out.EndObject();
}

void WriteSelectionData(JsonWriter& out, const SelectionEvent& event) {
  out.Key("data");
  out.BeginArray();
  for (const SharedPtr<SelectionEventData>& item : event.GetData()) {
    out.BeginObject();
    out.Key("product");
    if (item->GetProduct().IsDefault()) {
      out.Null();
    } else {
      const auto& text = item->GetProduct().GetText();
      out.String(std::string_view(text.data(), text.size()));
    }
    out.Key("flag");
    out.Bool(item->GetFlag());
    out.Key("occurrences");
    out.BeginArray();
    for (const auto& occurrence : item->GetOccurrences()) WriteStrings(out, occurrence.occurrenceIds);
    out.EndArray();
    out.EndObject();
  }
  out.EndArray();
}

void WriteEvent(JsonWriter& out, const SharedPtr<IApplicationEvent>& event) {
  if (!event) {
    out.Null();
    return;
  }
  out.BeginObject();
  out.Key("type");
  out.Unsigned(event->GetType());
  out.Key("version");
  out.Integer(event->GetVersion());
  if (const auto* recorded = dynamic_cast<const Standin::RecordedEvent*>(event.get())) {
    out.Key("op");
    out.String(recorded->GetCall().op);
  } else if (const auto* selection = dynamic_cast<const SelectionEvent*>(event.get())) {
    WriteSelectionData(out, *selection);
  }
  out.EndObject();
}

void WriteProvider(JsonWriter& out, IApplicationEventProvider& provider) {
  out.BeginObject();
  out.Key("eventType");
  out.Unsigned(provider.GetEventType());
  out.Key("event");
  WriteEvent(out, provider.GetEvent(provider.GetNewestVersionAvailable()));
  out.EndObject();
}

void WriteProviders(JsonWriter& out, const ProviderList& providers) {
  out.BeginArray();
  for (const SharedPtr<IApplicationEventProvider>& provider : providers) {
    const auto* aggregation = dynamic_cast<const EventProviderAggregation*>(provider.get());
    if (aggregation == nullptr) {
      // Not merged: shown as the provider it is.
      WriteProvider(out, *provider);
      continue;
    }
    out.BeginObject();
    out.Key("eventType");
    out.Unsigned(aggregation->GetEventType());
    out.Key("providers");
    out.BeginArray();
    for (const SharedPtr<IApplicationEventProvider>& inner : aggregation->GetProviders()) WriteProvider(out, *inner);
    out.EndArray();
    out.EndObject();
  }
  out.EndArray();
}

// A call's two lists (the second one empty but for CreateSelectionEvents).
using RefLists = std::pair<ObjectRefList, ObjectRefList>;

thread_local std::chrono::nanoseconds callTime{0};

// Makes the call; returns how long the plug-in took.
std::chrono::nanoseconds Invoke(Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, Operation op,
                                std::uint32_t code, const RefLists& lists, ProviderList& providers) {
  const auto before = std::chrono::steady_clock::now();
  switch (op) {
    case Operation::CreateKindAEvents: factory.CreateKindAEvents(lists.first, providers); break;
    case Operation::CreateKindBEvents: factory.CreateKindBEvents(lists.first, code, providers); break;
    case Operation::CreateKindCEvents: factory.CreateKindCEvents(lists.first, providers); break;
    case Operation::CreateSelectionEvents: factory.CreateSelectionEvents(lists.first, lists.second, providers); break;
  }
  const std::chrono::nanoseconds took = std::chrono::steady_clock::now() - before;
  callTime += took;
  return took;
}

std::string DescribeFailure() {
  try {
    throw;
  } catch (const Orvik::Error::Exception& error) {
    std::string text = "host error: " + error.GetMessage();
    for (const auto& location : error.GetLocations())
      text += " [at " + location.file + ":" + std::to_string(location.line) + "]";
    return text;
  } catch (const std::exception& error) {
    return std::string("exception: ") + error.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

// Demangled by the C++ runtime; the raw name where it cannot.
std::string Demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace

void Configure(const Session& settings) {
  MACH__checking_level = settings.checkingLevel;
  Standin::SetResolution(settings.resolve);
  Standin::TakeSharedHostCalls();
  Standin::TakeAssertionReports();
  Standin::RecordContractReads(true);
  Standin::TakeContractReads();
  Standin::FailServicePointAt(settings.failServicePointAt.value_or(0));
}

namespace {

// Which documents of a call to write.
enum class Documents { Plain, Echoed, Both };

// ReplayCall, with makeLists() giving the call's lists; input is the call as
// given, for an echoed document.
template <class MakeLists>
CallLines ReplayMaking(Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, Operation op,
                       std::uint32_t code, const MakeLists& makeLists, std::size_t number, bool pretty,
                       Documents documents, const Call* input) {
  JsonWriter writer(pretty);
  JsonWriter echoed(pretty);
  try {
    ProviderList providers;
    RefLists lists = makeLists();
    // One read a reference, but for named references.
    Standin::ReserveContractReads(lists.first.size() + lists.second.size());
    const std::chrono::nanoseconds took = Invoke(factory, op, code, lists, providers);
    // Taken once the plug-in's own copies are gone, so that it adds nothing
    // to the call's peak; the lists are freed right after.
    CallReads reads(op, lists.first, lists.second);
    RefLists().swap(lists);
    const std::vector<std::shared_ptr<const Standin::HostCall>> hostCalls = Standin::TakeSharedHostCalls();
    const std::vector<Standin::AssertionReport> reports = Standin::TakeAssertionReports();
    reads.Tie(Standin::TakeContractReads());

    writer.BeginObject();
    writer.Key("call");
    writer.Unsigned(number);
    writer.Key("op");
    writer.String(OperationName(op));
    writer.Key("host");
    writer.BeginArray();
    for (const auto& hostCall : hostCalls) WriteHostCall(writer, *hostCall);
    writer.EndArray();
    writer.Key("assertions");
    writer.BeginArray();
    for (const Standin::AssertionReport& report : reports) WriteAssertion(writer, report);
    writer.EndArray();
    writer.Key("providers");
    WriteProviders(writer, providers);
    if (documents != Documents::Plain) {
      if (documents == Documents::Both) echoed = writer;
      JsonWriter& out = documents == Documents::Both ? echoed : writer;
      reads.Write(out, true);
      // Only here: the plain line stays the same from run to run. Of one
      // width whatever it says, so that the event stream's backlog, counted
      // in bytes, keeps the same events of the same calls.
      out.Key("durationMs");
      out.FixedWidthNumber(std::clamp(std::chrono::duration<double, std::milli>(took).count(), 1e-6, 9e98));
      out.Key("input");
      WriteCall(out, *input);
      out.EndObject();
    }
    if (documents != Documents::Echoed) {
      reads.Write(writer, false);
      writer.EndObject();
    }
  } catch (...) {
    ReplayError error("call " + std::to_string(number) + " (" + std::string(OperationName(op)) +
                      ") failed: " + DescribeFailure());
    // What the services saw before the failure belongs to no later call.
    Standin::TakeSharedHostCalls();
    Standin::TakeAssertionReports();
    Standin::TakeContractReads();
    throw error;
  }
  if (documents == Documents::Echoed) return CallLines{{}, writer.Take()};
  return CallLines{writer.Take(), echoed.Take()};
}

LineSink FileSink(std::FILE* out) {
  return [out](std::string_view line) {
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
      throw ReplayError(std::string("cannot write the output: ") + std::strerror(errno));
  };
}

}  // namespace

std::string ReplayCall(Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, Call&& call,
                       std::size_t number, bool pretty, LineDetail detail) {
  const auto take = [&call] {
    return RefLists(MakeRefList(std::move(call.objects)), MakeRefList(std::move(call.second)));
  };
  if (detail == LineDetail::Failed)
    return ReplayMaking(factory, call.op, call.code, take, number, pretty, Documents::Plain, nullptr).line;
  const Call input = call;
  return ReplayMaking(factory, call.op, call.code, take, number, pretty, Documents::Echoed, &input).echoed;
}

CallLines ReplayCallTwice(Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, const Call& call,
                          std::size_t number) {
  const auto copy = [&call] { return RefLists(MakeRefList(call.objects), MakeRefList(call.second)); };
  return ReplayMaking(factory, call.op, call.code, copy, number, false, Documents::Both, &call);
}

void Replay(Session&& session, Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, bool pretty,
            const LineSink& sink, LineDetail detail) {
  Configure(session);
  for (std::size_t index = 0; index < session.calls.size(); ++index) {
    std::string line = ReplayCall(factory, std::move(session.calls[index]), index, pretty, detail);
    line += '\n';
    sink(line);
  }
}

void Replay(Session&& session, Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, bool pretty,
            std::FILE* out, LineDetail detail) {
  Replay(std::move(session), factory, pretty, FileSink(out), detail);
}

std::chrono::nanoseconds TakeCallTime() noexcept { return std::exchange(callTime, std::chrono::nanoseconds{0}); }

std::string DescribePlugin(const LoadedPlugin& plugin, bool pretty) {
  JsonWriter writer(pretty);
  writer.BeginObject();
  writer.Key("plugin");
  writer.String(plugin.path);
  writer.Key("factoryName");
  writer.String(FactoryName());
  writer.Key("factoryNameDemangled");
  writer.String(Demangled(FactoryName()));
  writer.Key("callbackNames");
  WriteStrings(writer, Standin::GetCallbackNames());
  writer.Key("localisationNames");
  WriteStrings(writer, Standin::GetLocalisationNames());
  writer.Key("typeNames");
  writer.BeginObject();
  writer.Key("UID_TYPE");
  writer.String(Core::_2014_10::InteropObjRef::UID_TYPE());
  writer.Key("OCCURRENCE_TYPE");
  writer.String(Core::_2014_10::InteropObjRef::OCCURRENCE_TYPE());
  writer.Key("OCCURRENCE2_TYPE");
  writer.String(Core::_2014_10::InteropObjRef::OCCURRENCE2_TYPE());
  writer.EndObject();
  writer.EndObject();
  return writer.Take() + '\n';
}

}  // namespace VornelinkHost
