// Loads the plug-in, looks up the factory it registered and reports one UID
// object as the web client would; prints what came back and what the host's
// services received.

#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <typeinfo>

#include "IApplicationEventFactory.h"
#include "Orvik/System/Registrants.h"
#include "Standin/Services.h"

using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : VORNELINK_PLUGIN;
  void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto* factory = static_cast<IApplicationEventFactory*>(
      Orvik::System::LibraryCallbackRegistrant::Lookup(typeid(IApplicationEventFactory).name()));
  if (factory == nullptr) {
    std::fprintf(stderr, "%s registered no factory\n", path);
    return 1;
  }
  try {
    Orvik::PDM::Tovix::Interop::ObjectRefList objects(1);
    objects[0].type = "UidObject";
    objects[0].payload = R"({"uid": "ITEM-1", "type": "ItemRevision"})";
    Orvik::PDM::Tovix::Interop::ProviderList providers;
    factory->CreateKindAEvents(objects, providers);
    for (const auto& provider : providers) std::printf("provider of event type %u\n", provider->GetEventType());
    for (const auto& call : Standin::TakeHostCalls())
      for (const auto& uid : call.uids) std::printf("%s received %s\n", call.op.c_str(), uid.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "the call failed: %s\n", error.what());
    return 1;
  }
  // Everything the plug-in returned is gone by now: its code leaves with it.
  dlclose(plugin);
  return 0;
}
