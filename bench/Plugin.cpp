/*
 * Loads the plug-in module and hands out the factory it registered, doing the work once and
 * sharing the result between callers.
 */
#include "Plugin.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <typeinfo>

#include "Orvik/System/Registrants.h"
#include "Standin/Services.h"

namespace VornelinkBench {

namespace {

using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;

IApplicationEventFactory& Load() {
  Standin::SetQuiet(true);
  // The handle is not kept or closed, so the factory stays valid.
  if (dlopen(VORNELINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL) == nullptr) {
    throw std::runtime_error(std::string("cannot load the plug-in: ") + dlerror());
  }
  void* object = Orvik::System::LibraryCallbackRegistrant::Lookup(typeid(IApplicationEventFactory).name());
  if (object == nullptr) throw std::runtime_error("the plug-in registered no factory");
  return *static_cast<IApplicationEventFactory*>(object);
}

}  // namespace

IApplicationEventFactory& RegisteredFactory() {
  // If Load throws, the static stays uninitialised and the next call tries again.
  static IApplicationEventFactory& factory = Load();
  return factory;
}

}  // namespace VornelinkBench
