// What recording costs: each sized workload through the recording build,
// timed against the same calls on the plug-in alone (its floor_ratio is
// recording ÷ plug-in). Subjects: "Recording" (VORNELINK_RECORD set),
// "RecordingUnresolved" (VORNELINK_RECORD_RESOLVE=0 as well), "Forwarding"
// (VORNELINK_RECORD unset). Names are Recording/<workload>/<size>/<subject>.
//
// The recording build registers under the plug-in's name, and the host
// hands out the latest registration: each subject is a copy of the module
// loaded with its own environment, its factory looked up right after.
// The session files are emptied every so many calls to bound the disk they
// take (the recorder writes on at its offset, into a sparse file); the
// emptying is timed with the recording's calls.
// VORNELINK_BENCH_RECORDING_MODULE names another build of the module to
// time (an older one, to compare before and after a change in one run).

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <benchmark/benchmark.h>

#include "Measure.h"
#include "Plugin.h"
#include "ReferenceWorkloads.h"
#include "Orvik/System/Registrants.h"
#include "Standin/Services.h"

namespace VornelinkBench {

namespace {

using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;
using Orvik::Tovix::ProviderList;

const std::size_t SIZES[] = {1'000, 100'000};
const char* const SUBJECTS[] = {"Recording", "RecordingUnresolved", "Forwarding"};

struct Subject {
  IApplicationEventFactory* factory = nullptr;
  std::string session;  // empty when not recording
};

// The recordings and module copies, under TMPDIR (on a disk, the session's
// writes are throttled to the disk's speed; on tmpfs they are not), removed
// when the program ends.
const std::filesystem::path& Folder() {
  struct Made {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("vornelink-bench-recording-" + std::to_string(::getpid()));
    Made() { std::filesystem::create_directories(path); }
    ~Made() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Made folder;
  return folder.path;
}

// Loaded once for the process, from a copy named after the subject.
const Subject& Load(const std::string& name) {
  static std::map<std::string, Subject> loaded;
  if (auto it = loaded.find(name); it != loaded.end()) return it->second;
  const std::filesystem::path copy = Folder() / ("libvornelink-" + name + ".so");
  const char* other = std::getenv("VORNELINK_BENCH_RECORDING_MODULE");
  std::filesystem::copy_file(other != nullptr && *other != '\0' ? other : VORNELINK_RECORDING_MODULE_PATH, copy,
                             std::filesystem::copy_options::overwrite_existing);
  Subject subject;
  if (name != "Forwarding") subject.session = (Folder() / (name + ".json")).string();
  if (!subject.session.empty()) ::setenv("VORNELINK_RECORD", subject.session.c_str(), 1);
  if (name == "RecordingUnresolved") ::setenv("VORNELINK_RECORD_RESOLVE", "0", 1);
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::unsetenv("VORNELINK_RECORD");
  ::unsetenv("VORNELINK_RECORD_RESOLVE");
  if (handle == nullptr) throw std::runtime_error(std::string("cannot load the recording build: ") + dlerror());
  subject.factory = static_cast<IApplicationEventFactory*>(
      Orvik::System::LibraryCallbackRegistrant::Lookup(typeid(IApplicationEventFactory).name()));
  return loaded.emplace(name, subject).first->second;
}

void Register(const ReferenceWorkload& workload, std::size_t n, const std::string& which) {
  const std::string name = "Recording/" + std::string(workload.name) + "/" + std::to_string(n);
  auto* registered = benchmark::RegisterBenchmark((name + "/" + which).c_str(), [=](benchmark::State& state) {
    const ReferenceInput& input = Cached<ReferenceInput>(name, [&] { return workload.make(n, PRODUCT_COUNT); });
    Standin::SetResolution(input.resolution);
    RegisteredFactory();  // the plug-in alone, loaded first
    const Subject& subject = Load(which);
    IApplicationEventFactory& plugin = RegisteredFactory();
    // About 100 MB of session between emptyings.
    const std::size_t emptyEvery = std::max<std::size_t>(1, 1'000'000 / n);
    auto calls = std::make_shared<std::size_t>(0);
    const Operation operation = workload.operation;
    const Work recorded = [&input, &subject, operation, emptyEvery, calls] {
      if (!subject.session.empty() && ++*calls % emptyEvery == 0) {
        if (::truncate(subject.session.c_str(), 0) != 0 || ::truncate((subject.session + ".trace").c_str(), 0) != 0)
          throw std::runtime_error("cannot empty the session file");
      }
      ProviderList providers;
      Run(*subject.factory, operation, input, providers);
      return providers.size();
    };
    const Work alone = [&input, &plugin, operation] {
      ProviderList providers;
      Run(plugin, operation, input, providers);
      return providers.size();
    };
    MeasureAgainstFloor(state, n, recorded, alone);
  });
  registered->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(n >= 100'000 ? 1.0 : 0.5);
}

}  // namespace

void RegisterBenchmarks() {
  for (std::size_t n : SIZES)
    for (const ReferenceWorkload& workload : SIZED_WORKLOADS)
      for (const char* which : SUBJECTS) Register(workload, n, which);
}

}  // namespace VornelinkBench
