#pragma once

// Loading the module under test as the host does.

#include <dlfcn.h>

#include <typeinfo>

#include "IApplicationEventFactory.h"
#include "Orvik/System/Registrants.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLUGIN_TEST_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PLUGIN_TEST_LEAK_CHECKED 1
#endif
#if defined(PLUGIN_TEST_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace PluginTest {

inline const char* const kModulePath = VORNELINK_MODULE_PATH;

// The name the host looks the factory up by, derived from the interface as
// the module derives it.
inline const char* FactoryName() { return typeid(Orvik::PDM::Tovix::Interop::IApplicationEventFactory).name(); }

inline bool IsModuleLoaded() {
  void* handle = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

inline void* LoadModule() { return dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL); }

// The registered factory, or null. The module never destroys it, so the
// leak checker is told to leave it (and what it owns) alone.
inline void* RegisteredFactory() {
  void* factory = Orvik::System::LibraryCallbackRegistrant::Lookup(FactoryName());
#if defined(PLUGIN_TEST_LEAK_CHECKED)
  if (factory != nullptr) __lsan_ignore_object(factory);
#endif
  return factory;
}

}  // namespace PluginTest
