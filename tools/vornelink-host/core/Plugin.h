#pragma once

// Loading the plug-in as a host does: dlopen, then the factory that the
// plug-in registered under the run-time type name of its interface.

#include <stdexcept>
#include <string>

#include "IApplicationEventFactory.h"

namespace VornelinkHost {

// The plug-in could not be found or loaded, or registered no factory.
class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoadedPlugin {
  std::string path;  // absolute
  // Registered by the plug-in; valid while it stays loaded, which is until
  // the process ends.
  Orvik::PDM::Tovix::Interop::IApplicationEventFactory* factory = nullptr;
};

// The name under which a host looks the factory up.
const char* FactoryName() noexcept;

// libvornelink.so beside the executable, else in the installed library
// folder relative to it. Throws PluginError when neither exists.
std::string DefaultPluginPath();

// Loads the plug-in at path (a name without a slash is taken from the
// current folder, not searched for). Throws PluginError.
LoadedPlugin LoadPlugin(const std::string& path);

}  // namespace VornelinkHost
