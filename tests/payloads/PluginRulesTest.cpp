// The rules the payloads' description states for the tool's side and the
// inspector (the reference types, the named-reference keys, which operation
// ignores which type) against the built plug-in, which has them in code of
// its own: the description must say what the plug-in does.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "IApplicationEventFactory.h"
#include "Payloads/Members.h"
#include "Standin/Services.h"
#include "factories/FactoryTestSupport.h"
#include "plugin/LoadedPluginTest.h"

namespace {

using FactoryTests::Occurrence2015;
using FactoryTests::UidRef;
using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::ObjectRefList;
using Orvik::Tovix::ProviderList;
using InteropObjRef = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;

InteropObjRef Ref(std::string_view type, const std::string& payload) {
  InteropObjRef ref;
  ref.type = type;
  ref.payload = payload;
  return ref;
}

// A payload of each known type that the plug-in acts on.
std::string PayloadOf(std::string_view type) {
  if (type == InteropObjRef::UID_TYPE()) return UidRef("UID-1");
  if (type == InteropObjRef::OCCURRENCE_TYPE())
    return FactoryTests::Occurrence2014({"occ"}, UidRef("PRODUCT-1"), UidRef("ELEMENT-1"));
  return Occurrence2015({"occ"}, {{"product", UidRef("PRODUCT-1")}, {"Xel0Element", UidRef("ELEMENT-1")}});
}

class PluginRulesTest : public PluginTest::LoadedPluginTest {
 protected:
  // The host calls one operation makes for one reference.
  std::vector<Standin::HostCall> Calls(std::string_view op, const InteropObjRef& ref) {
    ObjectRefList refs;
    refs.push_back(ref);
    Standin::TakeHostCalls();
    {
      ProviderList providers;
      if (op == "CreateKindAEvents") factory_->CreateKindAEvents(refs, providers);
      else if (op == "CreateKindBEvents") factory_->CreateKindBEvents(refs, 7, providers);
      else if (op == "CreateKindCEvents") factory_->CreateKindCEvents(refs, providers);
      else ADD_FAILURE() << "no such operation " << op;
    }
    return Standin::TakeHostCalls();
  }

};

TEST_F(PluginRulesTest, TheKnownTypesAreTheRegistrysTypeNames) {
  // In the order the plug-in registers its type factories.
  const std::vector<std::string> registry = {InteropObjRef::UID_TYPE(), InteropObjRef::OCCURRENCE_TYPE(),
                                             InteropObjRef::OCCURRENCE2_TYPE()};
  EXPECT_EQ(std::vector<std::string>(Vornelink::Payloads::kTypeNames.begin(), Vornelink::Payloads::kTypeNames.end()),
            registry);
  // And each one reaches a type factory of the plug-in.
  for (const std::string_view type : Vornelink::Payloads::kTypeNames) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(Calls("CreateKindCEvents", Ref(type, PayloadOf(type))).empty());
  }
}

TEST_F(PluginRulesTest, AnOperationIgnoresExactlyTheTypesTheDescriptionSays) {
  std::vector<std::pair<std::string_view, std::string_view>> ignored;
#define VORNELINK_IGNORED(op, type) ignored.emplace_back(op, type);
  VORNELINK_PAYLOAD_IGNORED_BY_OPERATION(VORNELINK_IGNORED)
#undef VORNELINK_IGNORED
  for (const std::string_view op : {"CreateKindAEvents", "CreateKindBEvents", "CreateKindCEvents"}) {
    for (const std::string_view type : Vornelink::Payloads::kTypeNames) {
      SCOPED_TRACE(std::string(op) + " " + std::string(type));
      const bool expectIgnored = std::find(ignored.begin(), ignored.end(), std::pair(op, type)) != ignored.end();
      EXPECT_EQ(Calls(op, Ref(type, PayloadOf(type))).empty(), expectIgnored);
    }
  }
}

// Kind C shows the element and the product context; a selection change
// resolves the product. Each key gets an object of its own, and a key in
// another case is not read.
TEST_F(PluginRulesTest, TheNamedReferenceKeysAreTheOnesThePluginReads) {
  const auto& keys = Vornelink::Payloads::kNamedReferenceKeys;
  ASSERT_EQ(keys.size(), 3u);
  std::vector<FactoryTests::NamedRef> refs;
  for (const std::string_view key : keys) refs.push_back({std::string(key), UidRef(std::string(key) + "-UID")});
  refs.push_back({"xel0element", UidRef("NEAR-UID")});
  const InteropObjRef occurrence = Ref(InteropObjRef::OCCURRENCE2_TYPE(), Occurrence2015({"occ"}, refs));

  const std::vector<Standin::HostCall> kindC = Calls("CreateKindCEvents", occurrence);
  ASSERT_EQ(kindC.size(), 1u);
  ASSERT_EQ(kindC[0].objects.size(), 1u);
  EXPECT_EQ(kindC[0].objects[0].uid, std::string(keys[2]) + "-UID");
  ASSERT_EQ(kindC[0].objects[0].contextUids.size(), 1u);
  EXPECT_EQ(kindC[0].objects[0].contextUids.begin()->second, std::string(keys[1]) + "-UID");

  ObjectRefList first;
  first.push_back(occurrence);
  Standin::TakeHostCalls();
  {
    ProviderList providers;
    factory_->CreateSelectionEvents(first, ObjectRefList(), providers);
  }
  const std::vector<Standin::HostCall> selection = Standin::TakeHostCalls();
  ASSERT_FALSE(selection.empty());
  EXPECT_EQ(selection[0].op, "ResolveObjects");
  EXPECT_EQ(selection[0].uids, std::vector<std::string>{std::string(keys[0]) + "-UID"});
}

}  // namespace
