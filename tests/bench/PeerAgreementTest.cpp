// The benchmarks compare the plug-in with two peer pipelines, which is
// only fair if they do the same work: on every workload of references, made
// small, both peers must give the providers the plug-in gives and ask the
// host's services for what it asks.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"
#include "Payloads/Description.h"
#include "Peer.h"
#include "PeerReaders.h"
#include "ReferenceWorkloads.h"
#include "contracts/ContractDump.h"
#include "factories/FactoryTestSupport.h"
#include "plugin/LoadedPluginTest.h"

namespace {

using FactoryTests::ItemView;
using Orvik::Memory::DynamicPointerCast;
using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::OccurrenceSelectionEvent;
using Orvik::Tovix::EventProviderAggregation;
using Orvik::Tovix::ProviderList;
using VornelinkBench::Operation;
using VornelinkBench::ReferenceInput;
using VornelinkBench::ReferenceWorkload;
namespace Peer = VornelinkBench::Peer;

std::string Join(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ",") + text;
  return joined;
}

// One provider as both sides can show it: its event type and, for a
// selection of occurrences, the event's items.
std::string ProviderView(int type, const std::vector<ItemView>& items) {
  return std::to_string(type) + (items.empty() ? "" : " " + testing::PrintToString(items));
}

// One aggregation per line, "<event type>: <providers>". Both sides visit
// the references' types in the order of a hash map of their own, and the
// order of the aggregations and of their providers follows it; so each
// list is sorted, and only its contents are compared.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> LibraryProviders(const ProviderList& providers) {
  std::vector<std::string> lines;
  for (const auto& provider : providers) {
    const auto aggregation = DynamicPointerCast<EventProviderAggregation>(provider);
    if (!aggregation) {
      lines.push_back("not an aggregation");
      continue;
    }
    std::vector<std::string> views;
    for (const auto& inner : aggregation->GetProviders()) {
      std::vector<ItemView> items;
      const auto event = inner->GetEvent(inner->GetNewestVersionAvailable());
      if (const auto selection = DynamicPointerCast<OccurrenceSelectionEvent>(event)) {
        items = FactoryTests::Views(selection->GetData());
      }
      views.push_back(ProviderView(inner->GetEventType(), items));
    }
    lines.push_back(std::to_string(aggregation->GetEventType()) + ": " + Join(Sorted(views)));
  }
  return Sorted(lines);
}

std::vector<std::string> PeerProviders(const Peer::ProviderList& providers) {
  std::vector<std::string> lines;
  for (const auto& provider : providers) {
    const auto* aggregation = dynamic_cast<const Peer::Aggregation*>(provider.get());
    if (aggregation == nullptr) {
      lines.push_back("not an aggregation");
      continue;
    }
    std::vector<std::string> views;
    for (const auto& inner : aggregation->providers) {
      std::vector<ItemView> items;
      if (const auto* selection = dynamic_cast<const Peer::SelectionEvent*>(inner->event.get())) {
        for (const auto& item : selection->items) {
          // The peer holds an unresolved product's identifier as "".
          items.push_back({item->productId.empty() ? "(default)" : item->productId, item->first, item->occurrences});
        }
      }
      views.push_back(ProviderView(inner->type, items));
    }
    lines.push_back(std::to_string(aggregation->type) + ": " + Join(Sorted(views)));
  }
  return Sorted(lines);
}

// A service call as "<op>(<uids>|<second>)", then each object with context
// as "<uid>{<key>=<value>...}".
std::string CallView(const std::string& op, const std::vector<std::string>& uids,
                     const std::vector<std::string>& second, const std::vector<std::string>& objects) {
  return op + "(" + Join(uids) + "|" + Join(second) + ")" + Join(objects);
}

std::vector<std::string> LibraryCalls(const std::vector<Standin::HostCall>& calls) {
  std::vector<std::string> views;
  for (const Standin::HostCall& call : calls) {
    std::vector<std::string> objects;
    for (const Standin::RecordedObject& object : call.objects) {
      std::string view = object.uid + "{";
      for (const auto& [key, value] : object.contextUids) view += key + "=" + value + ";";
      objects.push_back(view + "}");
    }
    views.push_back(CallView(call.op, call.uids, call.second, objects));
  }
  return Sorted(views);
}

std::vector<std::string> PeerCalls(const Peer::ServiceLog& log) {
  std::vector<std::string> views;
  for (const Peer::ServiceCall& call : log) {
    std::vector<std::string> objects;
    for (const auto& [uid, productContext] : call.objects) objects.push_back(uid + "{productContext=" + productContext + ";}");
    views.push_back(CallView(call.op, call.uids, call.second, objects));
  }
  return Sorted(views);
}

struct Case {
  std::string name;
  Operation operation;
  ReferenceInput input;
};

// Every workload of references at 60 references, workload 4 over 1, 10 and
// 45 products (some with one reference, some with several), and a selection
// change of all three types and an unregistered one in both lists, which
// no workload has and which reaches the UID selection.
std::vector<Case> Cases() {
  constexpr std::size_t n = 60;
  std::vector<Case> cases;
  for (const ReferenceWorkload& workload : VornelinkBench::SIZED_WORKLOADS) {
    cases.push_back({workload.name, workload.operation, workload.make(n, VornelinkBench::PRODUCT_COUNT)});
  }
  for (std::size_t count : {1, 10, 45}) {
    const ReferenceWorkload& curve = VornelinkBench::PRODUCT_CURVE;
    cases.push_back({std::string(curve.name) + "_" + std::to_string(count), curve.operation, curve.make(n, count)});
  }
  const std::vector<std::string>& products = VornelinkBench::Products(VornelinkBench::PRODUCT_COUNT);
  cases.push_back({"Selection_Mixed", Operation::Selection,
                   {VornelinkBench::MixedRefs(n, products, 7), VornelinkBench::MixedRefs(n, products, 8),
                    VornelinkBench::Resolve(products)}});
  return cases;
}

using PeerAgreementTest = PluginTest::LoadedPluginTest;

TEST_F(PeerAgreementTest, BothPeersGiveTheLibrarysProvidersAndServiceCalls) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Standin::SetResolution(c.input.resolution);
    Standin::TakeHostCalls();
    std::vector<std::string> providers;
    {
      ProviderList list;
      VornelinkBench::Run(*factory_, c.operation, c.input, list);
      providers = LibraryProviders(list);
    }
    const std::vector<std::string> calls = LibraryCalls(Standin::TakeHostCalls());
    ASSERT_FALSE(providers.empty());
    ASSERT_FALSE(calls.empty());

    for (const Peer::Json json : {Peer::Json::Nlohmann, Peer::Json::RapidJson}) {
      SCOPED_TRACE(json == Peer::Json::Nlohmann ? "nlohmann-json" : "RapidJSON");
      Peer::Pipeline pipeline(c.input.resolution, json);
      Peer::ServiceLog log;
      pipeline.SetLog(&log);
      Peer::ProviderList list;
      VornelinkBench::Run(pipeline, c.operation, c.input, list);
      EXPECT_EQ(PeerProviders(list), providers);
      EXPECT_EQ(PeerCalls(log), calls);
    }
  }
}

// The peers' readers against the stand-in's, member by member: a payload
// with every member the payloads' description gives, written from a filled
// contract, must give each peer what the plug-in takes from the contract the
// stand-in reads. A peer that still looks for a renamed member, or that a
// new member of a kind it does not expect throws off, fails here.

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

template <class Contract>
std::string ToJson(const Contract& contract) {
  std::string json = "{";
  Vornelink::Payloads::ForEachMember<Contract>([&](const auto& member) {
    using Member = std::remove_cvref_t<decltype(member)>;
    using Vornelink::Payloads::Kind;
    const auto& value = Member::In(contract);
    json += (json.size() > 1 ? "," : "") + Quoted(std::string(member.name)) + ":";
    if constexpr (Member::kind == Kind::String) {
      json += Quoted(value);
    } else if constexpr (Member::kind == Kind::Object) {
      json += ToJson(value);
    } else {
      json += "[";
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i != 0) json += ",";
        if constexpr (Member::kind == Kind::Strings) json += Quoted(value[i]);
        else json += ToJson(value[i]);
      }
      json += "]";
    }
  });
  return json + "}";
}

template <class Contract>
Contract ReadByStandin(const std::string& json) {
  Contract contract;
  EXPECT_TRUE(contract.FromJsonString(json)) << json;
  return contract;
}

const Peer::Detail::Reader* const kPeerReaders[] = {&Peer::Detail::NLOHMANN_READER, &Peer::Detail::RAPIDJSON_READER};

TEST(PeerReaders, TakeFromEveryPayloadWhatTheStandinReaderReads) {
  using namespace ContractTest;
  const ObjRef object = Filled<ObjRef>();
  const std::string objectJson = ToJson(object);
  const ObjRef readObject = ReadByStandin<ObjRef>(objectJson);
  EXPECT_EQ(Dump(readObject), Dump(object));

  const OccSelection1 selection = Filled<OccSelection1>();
  const std::string selectionJson = ToJson(selection);
  const OccSelection1 readSelection = ReadByStandin<OccSelection1>(selectionJson);
  EXPECT_EQ(Dump(readSelection), Dump(selection));

  // The named references under each key the plug-in looks up, in the
  // order of the entry's product, product context and element.
  OccSelection2 named = Filled<OccSelection2>();
  named.namedRefs.clear();
  std::vector<std::string> namedUids;
  for (const std::string_view key : Vornelink::Payloads::kNamedReferenceKeys) {
    ObjRef referenced = Filled<ObjRef>();
    referenced.uid = std::string(key) + "-UID";
    Pair& pair = named.namedRefs.emplace_back();
    pair.key = key;
    pair.value = ToJson(referenced);
    namedUids.push_back(ReadByStandin<ObjRef>(pair.value).uid);
  }
  const std::string namedJson = ToJson(named);
  const OccSelection2 readNamed = ReadByStandin<OccSelection2>(namedJson);
  EXPECT_EQ(Dump(readNamed), Dump(named));
  ASSERT_EQ(namedUids.size(), 3u);

  for (const Peer::Detail::Reader* reader : kPeerReaders) {
    SCOPED_TRACE(reader == &Peer::Detail::NLOHMANN_READER ? "nlohmann-json" : "RapidJSON");
    // Each reader is given a copy of its own, which it may read in place.
    std::string objectCopy = objectJson, selectionCopy = selectionJson, namedCopy = namedJson;
    std::string uid, type;
    ASSERT_TRUE(reader->parseUid(objectCopy, uid, type));
    EXPECT_EQ(uid, readObject.uid);
    EXPECT_EQ(type, readObject.type);

    Peer::Detail::Entry entry;
    ASSERT_TRUE(reader->parseEntry(false, selectionCopy, entry)) << selectionJson;
    EXPECT_EQ(entry.occurrenceIds, readSelection.occurrenceIds);
    EXPECT_EQ(entry.product, readSelection.product.uid);
    EXPECT_EQ(entry.productContext, "");
    EXPECT_EQ(entry.element, readSelection.element.uid);

    Peer::Detail::Entry namedEntry;
    ASSERT_TRUE(reader->parseEntry(true, namedCopy, namedEntry)) << namedJson;
    EXPECT_EQ(namedEntry.occurrenceIds, readNamed.occurrenceIds);
    EXPECT_EQ(namedEntry.product, namedUids[0]);
    EXPECT_EQ(namedEntry.productContext, namedUids[1]);
    EXPECT_EQ(namedEntry.element, namedUids[2]);
  }
}

}  // namespace
