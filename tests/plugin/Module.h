#pragma once

// Loading the module under test as the host does.

#include <dlfcn.h>

#include <typeinfo>

#include "IApplicationEventFactory.h"

namespace PluginTest {

inline const char* const kModulePath = VORNELINK_MODULE_PATH;

// The name the host looks the factory up by, derived from the interface as
// the module derives it.
inline const char* FactoryName() { return typeid(Orvik::PDM::Tovix::Interop::IApplicationEventFactory).name(); }

inline bool IsModuleLoaded() {
  void* handle = dlopen(kModulePath, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

inline void* LoadModule() { return dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL); }

}  // namespace PluginTest
