#pragma once

// Loading the recording build as a host does, recording to a file, and
// reading back what it wrote.

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>

#include "IApplicationEventFactory.h"
#include "Orvik/System/Registrants.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECORDING_TEST_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RECORDING_TEST_LEAK_CHECKED 1
#endif
#if defined(RECORDING_TEST_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace RecordingTest {

using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;

// The module loaded with VORNELINK_RECORD set to record (unset when empty)
// and VORNELINK_RECORD_RESOLVE as resolve says; unloaded when it goes.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& record, bool resolve = true) {
    if (resolve) {
      ::unsetenv("VORNELINK_RECORD_RESOLVE");
    } else {
      ::setenv("VORNELINK_RECORD_RESOLVE", "0", 1);
    }
    if (record.empty()) {
      ::unsetenv("VORNELINK_RECORD");
    } else {
      ::setenv("VORNELINK_RECORD", record.c_str(), 1);
    }
#if defined(RECORDING_TEST_LEAK_CHECKED)
    // The module never frees the factory it makes while it loads, and what
    // is registered is the decorator in the module's static storage, gone
    // with the unload: the leak checker is told to leave what the load made.
    __lsan_disable();
#endif
    handle_ = dlopen(VORNELINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
#if defined(RECORDING_TEST_LEAK_CHECKED)
    __lsan_enable();
#endif
    ::unsetenv("VORNELINK_RECORD");
    ::unsetenv("VORNELINK_RECORD_RESOLVE");
    if (handle_ != nullptr)
      factory_ = static_cast<IApplicationEventFactory*>(Orvik::System::LibraryCallbackRegistrant::Lookup(
          typeid(IApplicationEventFactory).name()));
  }
  ~LoadedModule() { Unload(); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Null when the module did not load or registered nothing.
  IApplicationEventFactory* Factory() const noexcept { return factory_; }
  // Leaves the module loaded for the rest of the process.
  void Keep() noexcept { handle_ = nullptr; }
  // True when dlclose succeeded (or there was nothing to close).
  bool Unload() {
    factory_ = nullptr;
    const bool closed = handle_ == nullptr || dlclose(handle_) == 0;
    handle_ = nullptr;
    return closed;
  }

 private:
  void* handle_ = nullptr;
  IApplicationEventFactory* factory_ = nullptr;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What `vornelink-host run PATH` prints on the plug-in alone, and its exit
// status.
struct Replay {
  int status = -1;
  std::string lines;
};

inline Replay ReplayOnThePlugin(const std::string& path) {
  Replay replay;
  const std::string command = std::string("'") + VORNELINK_HOST_PATH + "' run '" + path + "' 2>/dev/null";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return replay;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) replay.lines.append(buffer, n);
  replay.status = ::pclose(out);
  return replay;
}

}  // namespace RecordingTest
