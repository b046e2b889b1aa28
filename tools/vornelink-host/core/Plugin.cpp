#include "Plugin.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <typeinfo>

#include "Orvik/System/Registrants.h"

namespace VornelinkHost {

namespace {

// Where the installed plug-in lies, seen from the installed executable;
// set by the build.
#ifndef VORNELINK_HOST_LIBDIR_FROM_BINDIR
#define VORNELINK_HOST_LIBDIR_FROM_BINDIR "../lib"
#endif

constexpr const char* kPluginFile = "libvornelink.so";

std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical.string();
}

}  // namespace

const char* FactoryName() noexcept { return typeid(Orvik::PDM::Tovix::Interop::IApplicationEventFactory).name(); }

std::string DefaultPluginPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw PluginError("cannot find the folder of vornelink-host: " + error.message() + "; give --plugin PATH");
  const std::filesystem::path folder = self.parent_path();
  const std::filesystem::path beside = folder / kPluginFile;
  const std::filesystem::path installed = (folder / VORNELINK_HOST_LIBDIR_FROM_BINDIR / kPluginFile).lexically_normal();
  for (const auto& candidate : {beside, installed})
    if (std::filesystem::exists(candidate, error)) return candidate.string();
  throw PluginError("no plug-in found at " + beside.string() + " or " + installed.string() + "; give --plugin PATH");
}

LoadedPlugin LoadPlugin(const std::string& path) {
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = nullptr;
  try {
    handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  } catch (...) {
    // An initialiser that throws unwinds through the loader; the plug-in is
    // unusable either way.
    throw PluginError("cannot load the plug-in " + file + ": its initialisation threw an exception");
  }
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    throw PluginError(std::string("cannot load the plug-in: ") + (reason != nullptr ? reason : file));
  }
  // The handle is never closed: the factory lives until the process ends.
  void* object = Orvik::System::LibraryCallbackRegistrant::Lookup(FactoryName());
  if (object == nullptr)
    throw PluginError("the plug-in " + Absolute(file) + " registered no factory under \"" + FactoryName() + "\"");
  LoadedPlugin plugin;
  plugin.path = Absolute(file);
  plugin.factory = static_cast<Orvik::PDM::Tovix::Interop::IApplicationEventFactory*>(object);
  return plugin;
}

}  // namespace VornelinkHost
