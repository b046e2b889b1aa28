// The recording build in the host's process: a file that goes away in the
// middle of a session, a file system that cannot swap names, a write cut
// short, and load and unload cycles with a recording running.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Recording.h"
#include "Standin/Diagnostics.h"
#include "Standin/Memory.h"
#include "Orvik/System/Assertion.h"
#include "Standin/Services.h"
#include "Support.h"

// Set: renameat2 fails as on a file system that cannot swap two names. The
// test exports it (see CMakeLists.txt), so that the module calls this one.
std::atomic<bool> gNoSwaps{false};

extern "C" __attribute__((visibility("default"))) int renameat2(int from, const char* name, int to, const char* other, unsigned int flags) {
  if (gNoSwaps) {
    errno = EINVAL;
    return -1;
  }
  using Real = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
  return real(from, name, to, other, flags);
}

namespace RecordingTest {
namespace {

using namespace Robustness;

// Each operation over the same references, the products P1 and P2 resolving
// alike (see kResolution); what each returned and what the host saw.
std::vector<std::string> CallEverything(IApplicationEventFactory& factory) {
  const std::string occurrence = ObjectRef::OCCURRENCE_TYPE();
  const ObjectRefList refs = {
      MakeRef(ObjectRef::UID_TYPE(), UidPayload("U1")),
      MakeRef(occurrence, OccurrencePayload("P1", "E1", {"o1"})),
      MakeRef(occurrence, OccurrencePayload("P2", "E2", {"o2"})),
      MakeRef(ObjectRef::OCCURRENCE2_TYPE(), Occurrence2Payload("P3", "C1", "E3", {"o3"})),
  };
  std::vector<std::string> results;
  for (Operation operation : kOperations) {
    ProviderList providers;
    Call(factory, operation, refs, refs, 7, providers);
    const std::vector<std::string> returned = Describe(providers);
    const std::vector<std::string> seen = TakeRecordings();
    results.insert(results.end(), returned.begin(), returned.end());
    results.insert(results.end(), seen.begin(), seen.end());
  }
  return results;
}

const std::map<std::string, std::string> kResolution = {{"P1", "db:1"}, {"P2", "db:1"}};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

class RecordingFolder : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vornelink-recording-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

using FileFaults = RecordingFolder;

TEST_F(FileFaults, AFileGoneMidSessionStopsTheRecordingOnceAndKeepsTheCallsBefore) {
  Standin::SetResolution(kResolution);
  std::vector<std::string> expected;
  {
    LoadedModule plain("");
    ASSERT_NE(plain.Factory(), nullptr);
    expected = CallEverything(*plain.Factory());
  }
  struct Case {
    const char* name;
    void (*fault)(const std::string& path, const std::string& other);
  };
  const Case cases[] = {
      {"removed", [](const std::string& path, const std::string&) { ::unlink(path.c_str()); }},
      {"replaced", [](const std::string& path, const std::string& other) {
         std::FILE* file = std::fopen(other.c_str(), "w");
         std::fclose(file);
         ::rename(other.c_str(), path.c_str());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".json");
    const std::string kept = Path(std::string(c.name) + "-kept.json");
    testing::internal::CaptureStderr();
    {
      // Without the recorder's own ResolveObjects the host sees what it
      // sees with the plug-in alone.
      LoadedModule module(path, false);
      ASSERT_NE(module.Factory(), nullptr);
      EXPECT_EQ(CallEverything(*module.Factory()), expected);
      // A second name keeps the file's contents once the first is gone.
      ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
      c.fault(path, Path("other.json"));
      EXPECT_EQ(CallEverything(*module.Factory()), expected);
      EXPECT_EQ(CallEverything(*module.Factory()), expected);
    }
    const std::vector<std::string> messages = LinesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("stopped after 4 calls: " + path + " was removed or replaced"), std::string::npos)
        << messages[0];
    const Replay replay = ReplayOnThePlugin(kept);
    EXPECT_EQ(replay.status, 0);
    EXPECT_EQ(std::count(replay.lines.begin(), replay.lines.end(), '\n'), 4);
  }
  Standin::SetResolution({});
}

// Sessions written with the twin and in place alone, one call at a time.
class Swapping : public RecordingFolder, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RecordingFolder::SetUp();
    gNoSwaps = !GetParam();
  }
  void TearDown() override {
    gNoSwaps = false;
    RecordingFolder::TearDown();
  }
};

// Each operation once, a payload of several pages among the references.
void CallEach(IApplicationEventFactory& factory, const std::function<void()>& after) {
  const ObjectRefList refs = {MakeRef(ObjectRef::UID_TYPE(), UidPayload("U1")),
                              MakeRef(ObjectRef::UID_TYPE(), UidPayload("U2-" + std::string(20'000, 'x'))),
                              MakeRef(ObjectRef::OCCURRENCE_TYPE(), OccurrencePayload("P1", "E1", {"o1"}))};
  for (Operation operation : kOperations) {
    ProviderList providers;
    Call(factory, operation, refs, refs, 7, providers);
    Settle();
    after();
  }
}

TEST_P(Swapping, TheFileIsAWholeSessionAfterEveryCallAndTheSameEitherWay) {
  const std::string path = Path("session.json");
  std::vector<std::string> texts;
  {
    LoadedModule module(path, false);
    ASSERT_NE(module.Factory(), nullptr);
    // Without swaps there is no twin from the start.
    EXPECT_EQ(std::filesystem::exists(path + ".spare"), GetParam());
    int calls = 0;
    CallEach(*module.Factory(), [&] {
      ++calls;
      const Replay replay = ReplayOnThePlugin(path);
      EXPECT_EQ(replay.status, 0);
      EXPECT_EQ(std::count(replay.lines.begin(), replay.lines.end(), '\n'), calls);
      texts.push_back(ReadFile(path));
    });
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".spare"));
  // The other way's texts, made in the same way.
  gNoSwaps = GetParam();
  const std::string other = Path("other.json");
  std::vector<std::string> otherTexts;
  {
    LoadedModule module(other, false);
    ASSERT_NE(module.Factory(), nullptr);
    CallEach(*module.Factory(), [&] { otherTexts.push_back(ReadFile(other)); });
  }
  EXPECT_EQ(texts, otherTexts);
}

// A write that fails after part of it went out (the file size limit) leaves
// the session of the calls before, byte for byte, and stops the recording.
TEST_P(Swapping, AWriteCutShortLeavesTheSessionBeforeIt) {
  const std::string path = Path("limited.json");
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit limit = {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit unlimited = limit;
  std::string before;
  testing::internal::CaptureStderr();
  {
    LoadedModule module(path, false);
    ASSERT_NE(module.Factory(), nullptr);
    int calls = 0;
    CallEach(*module.Factory(), [&] {
      if (++calls != 2) return;
      // The next call (of more than 20 KB) gets a hundred bytes out.
      before = ReadFile(path);
      limit.rlim_cur = before.size() + 100;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    });
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
  }
  ::sigaction(SIGXFSZ, &previous, nullptr);
  const std::vector<std::string> messages = LinesOf(testing::internal::GetCapturedStderr());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("stopped after 2 calls: cannot write " + path), std::string::npos) << messages[0];
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(ReplayOnThePlugin(path).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Recording, Swapping, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Twin" : "InPlace"; });

using SettingsNotes = RecordingFolder;

TEST_F(SettingsNotes, ALevelOrResolutionThatChangesMidSessionIsNotedInTheTraceAndSaidOnce) {
  const std::string path = Path("changing.json");
  const ObjectRefList refs = {MakeRef(ObjectRef::OCCURRENCE_TYPE(), OccurrencePayload("P1", "E1", {"o1"})),
                              MakeRef(ObjectRef::OCCURRENCE_TYPE(), OccurrencePayload("P2", "E2", {"o2"}))};
  const int level = MACH__checking_level;
  testing::internal::CaptureStderr();
  {
    LoadedModule module(path);
    ASSERT_NE(module.Factory(), nullptr);
    const auto call = [&] {
      ProviderList providers;
      module.Factory()->CreateSelectionEvents(refs, {}, providers);
      Settle();
    };
    Standin::SetResolution({{"P1", "db:1"}, {"P2", "db:1"}});
    call();
    Standin::SetResolution({{"P1", "db:1"}, {"P2", "db:2"}});
    call();
    MACH__checking_level = 1;
    call();
    MACH__checking_level = level;
  }
  Standin::SetResolution({});
  const std::vector<std::string> messages = LinesOf(testing::internal::GetCapturedStderr());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("replays call 1 and later ones otherwise"), std::string::npos) << messages[0];

  // The table and the level keep the first answers.
  const std::string session = ReadFile(path);
  EXPECT_NE(session.find(R"("checkingLevel": 0,)"), std::string::npos);
  EXPECT_NE(session.find(R"("resolve": {"P1": "id-1", "P2": "id-1"})"), std::string::npos);
  const std::vector<std::string> trace = LinesOf(ReadFile(path + ".trace"));
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].find("notes"), std::string::npos) << trace[0];
  EXPECT_NE(trace[1].find(R"("notes":["the host resolved P2 otherwise than the session's table"])"), std::string::npos)
      << trace[1];
  EXPECT_NE(trace[2].find("the checking level was 1, the session's 0"), std::string::npos) << trace[2];
}

TEST(RecordingUnload, CyclesLeaveNothingRegisteredNothingLiveNoFileOpenAndNoLock) {
  ASSERT_TRUE(Standin::IsGlobalHeapCounted()) << "the counting heap is not linked in";
  Standin::SetResolution(kResolution);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vornelink-recording-unload-" + std::to_string(::getpid()))).string();
  const auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto registrations = [] {
    const std::vector<std::string> names = Standin::GetCallbackNames();
    return std::count(names.begin(), names.end(), typeid(IApplicationEventFactory).name());
  };
  std::vector<std::string> firstResults;
  Census previous = TakeCensus();
  const auto filesBefore = openFiles();
  for (int cycle = 0; cycle < 50; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    {
      LoadedModule module(path);
      ASSERT_NE(module.Factory(), nullptr);
      ASSERT_EQ(registrations(), 1);
      KeepOnPurpose(module.Factory());
      std::vector<std::string> results = CallEverything(*module.Factory());
      if (cycle == 0) firstResults = results;
      EXPECT_EQ(results, firstResults);
      ASSERT_TRUE(module.Unload()) << dlerror();
    }
    ASSERT_EQ(registrations(), 0) << "the registration outlived the unload";
    EXPECT_EQ(openFiles(), filesBefore) << "the recording's files stayed open";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock outlived the unload";
    ::close(fd);
    Standin::ClearRegistrationLog();
    Settle();
    const Census now = TakeCensus();
    std::vector<long> held;
    for (std::size_t source = 0; source < kSources.size(); ++source)
      held.push_back(static_cast<long>(now.Live(source)) - static_cast<long>(previous.Live(source)));
    // From the second cycle on (the first warms the stand-in's buffers), as
    // the plug-in alone: its factory's registry (three entries, one bucket
    // array) and three type factories in the host allocator, their three
    // control blocks, and the factory object on the heap. The decorator
    // lives in static storage and frees what it holds.
    if (cycle > 0) {
      EXPECT_EQ(held, (std::vector<long>{7, 3, 1})) << "host allocator, control blocks, heap";
    }
    previous = now;
    if (HasFailure()) break;
  }
  Standin::SetResolution({});
  // P3 is not resolved and stays out of the table.
  EXPECT_NE(ReadFile(path).find(R"("resolve": {"P1": "id-1", "P2": "id-1"})"), std::string::npos);
  const Replay replay = ReplayOnThePlugin(path);
  EXPECT_EQ(replay.status, 0);
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".trace");
}

}  // namespace
}  // namespace RecordingTest
