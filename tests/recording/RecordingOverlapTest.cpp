// A note belongs to the call it was made for, also when another call enters
// and leaves while that one is still in the plug-in: the test holds one call
// inside the host's event service while the next runs.

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "Orvik/DataManagement/Services/Services.h"
#include "Orvik/System/Assertion.h"
#include "Recording.h"
#include "Support.h"

namespace {

// The call that comes in while armed waits in the service until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool holding = false;
  bool released = false;

  void Pass() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!armed) return;
    armed = false;
    holding = true;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }
};
Gate gGate;

}  // namespace

// Stands in for the host's, in the module too (the test exports it, see
// CMakeLists.txt), and passes the gate first.
Orvik::DataManagement::Services::Tovix::IEventService* Orvik::DataManagement::Services::ServiceFactory::GetTovixEventService() {
  gGate.Pass();
  using Real = Orvik::DataManagement::Services::Tovix::IEventService* (*)();
  static const auto real = reinterpret_cast<Real>(
      ::dlsym(RTLD_NEXT, "_ZN5Orvik14DataManagement8Services14ServiceFactory20GetTovixEventServiceEv"));
  return real();
}

namespace RecordingTest {
namespace {

using namespace Robustness;

TEST(RecordingOverlap, ALevelNoteStaysWithItsCallWhenAnotherLeavesFirst) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vornelink-recording-overlap-" + std::to_string(::getpid()))).string();
  const int level = MACH__checking_level;
  const auto call = [](IApplicationEventFactory& factory, const char* product) {
    ProviderList providers;
    // Occurrence references: the plug-in asks for the event service each call.
    factory.CreateKindCEvents({MakeRef(ObjectRef::OCCURRENCE_TYPE(), OccurrencePayload(product, "E", {"o"}))}, providers);
  };
  testing::internal::CaptureStderr();
  {
    LoadedModule module(path, false);
    ASSERT_NE(module.Factory(), nullptr);
    IApplicationEventFactory& factory = *module.Factory();
    call(factory, "P0");  // the session's level
    {
      std::lock_guard<std::mutex> lock(gGate.mutex);
      gGate.armed = true;
    }
    // Call 1 enters under another level and waits in the plug-in.
    MACH__checking_level = level + 1;
    std::thread held([&] { call(factory, "P1"); });
    {
      std::unique_lock<std::mutex> lock(gGate.mutex);
      ASSERT_TRUE(gGate.changed.wait_for(lock, std::chrono::seconds(60), [] { return gGate.holding; }));
    }
    // Call 2 enters under the session's level and leaves first.
    MACH__checking_level = level;
    call(factory, "P2");
    {
      std::lock_guard<std::mutex> lock(gGate.mutex);
      gGate.released = true;
    }
    gGate.changed.notify_all();
    held.join();
  }
  MACH__checking_level = level;
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("replays call 1 and later ones otherwise"), std::string::npos) << messages;

  std::map<int, nlohmann::json> byCall;
  std::istringstream trace(ReadFile(path + ".trace"));
  std::vector<int> order;
  for (std::string line; std::getline(trace, line);) {
    const nlohmann::json entry = nlohmann::json::parse(line);
    order.push_back(entry.at("call"));
    byCall[entry.at("call")] = entry;
  }
  ASSERT_EQ(order, (std::vector<int>{0, 2, 1})) << "call 2 left before call 1";
  EXPECT_FALSE(byCall[0].contains("notes"));
  EXPECT_FALSE(byCall[2].contains("notes")) << byCall[2];
  ASSERT_TRUE(byCall[1].contains("notes"));
  EXPECT_EQ(byCall[1].at("notes"), nlohmann::json::array({"the checking level was " + std::to_string(level + 1) +
                                                           ", the session's " + std::to_string(level)}));
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".trace");
}

}  // namespace
}  // namespace RecordingTest
