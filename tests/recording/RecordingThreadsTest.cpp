// Eight threads call the recording build at once while it records: each
// call is in the session once and whole, numbered in the order the calls
// entered, and the session replays. Run under ThreadSanitizer too.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Recording.h"
#include "Standin/Services.h"
#include "Support.h"

namespace RecordingTest {
namespace {

using namespace Robustness;

constexpr int kThreads = 8;
constexpr int kCallsEach = 40;

// The call's own UID names its thread and place, so that the session shows
// whose call each entry is.
std::string Tag(int thread, int call) { return "T" + std::to_string(thread) + "-" + std::to_string(call); }

TEST(RecordingThreads, CallsAtOnceAreEachRecordedWholeInTheOrderTheyEntered) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vornelink-recording-threads-" + std::to_string(::getpid()))).string();
  Standin::SetResolution({{"P1", "db:1"}, {"P2", "db:1"}, {"P3", "db:3"}});
  {
    LoadedModule module(path);
    ASSERT_NE(module.Factory(), nullptr);
    IApplicationEventFactory& factory = *module.Factory();
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < kCallsEach; ++i) {
          const ObjectRefList first = {
              MakeRef(ObjectRef::UID_TYPE(), UidPayload(Tag(t, i))),
              MakeRef(ObjectRef::OCCURRENCE_TYPE(), OccurrencePayload("P" + std::to_string(1 + i % 4), "E", {"o"})),
          };
          const ObjectRefList second = {
              MakeRef(ObjectRef::OCCURRENCE2_TYPE(), Occurrence2Payload("P" + std::to_string(1 + t % 4), "", "E", {}))};
          ProviderList providers;
          Call(factory, kOperations[(t + i) % 4], first, second, 7, providers);
          Standin::TakeHostCalls();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // ThreadSanitizer takes the module's atexit step to run at process exit,
    // by which time an unloaded module's code is gone.
    module.Keep();
  }
  Standin::SetResolution({});

  const nlohmann::json session = nlohmann::json::parse(ReadFile(path));
  const nlohmann::json& calls = session.at("calls");
  ASSERT_EQ(calls.size(), std::size_t{kThreads * kCallsEach});
  // Each thread's calls appear once each, in the order that thread made them.
  std::map<int, int> next;
  for (const nlohmann::json& call : calls) {
    const auto& refs = call.contains("first") ? call.at("first") : call.at("objects");
    const std::string payload = refs.at(0).at("payload");
    const std::string tag = nlohmann::json::parse(payload).at("uid");
    const int t = std::stoi(tag.substr(1, tag.find('-') - 1));
    EXPECT_EQ(tag, Tag(t, next[t]++));
  }
  // Which class is numbered first depends on which thread resolved first.
  const nlohmann::json& table = session.at("resolve");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("P1"), table.at("P2"));
  EXPECT_NE(table.at("P1"), table.at("P3"));

  // The trace numbers the same calls: line N is the session's call N.
  std::set<std::size_t> numbers;
  std::istringstream trace(ReadFile(path + ".trace"));
  for (std::string line; std::getline(trace, line);) {
    const nlohmann::json entry = nlohmann::json::parse(line);
    const std::size_t number = entry.at("call");
    ASSERT_LT(number, calls.size());
    EXPECT_EQ(entry.at("op"), calls[number].at("op"));
    numbers.insert(number);
  }
  EXPECT_EQ(numbers.size(), calls.size());

  const Replay replay = ReplayOnThePlugin(path);
  EXPECT_EQ(replay.status, 0);
  EXPECT_EQ(std::count(replay.lines.begin(), replay.lines.end(), '\n'), kThreads * kCallsEach);
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".trace");
}

}  // namespace
}  // namespace RecordingTest
