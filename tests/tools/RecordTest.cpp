// serve's record of the calls, killed at any moment: the file it leaves
// reads as a session, whose calls are the first of those appended.

#include "Record.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "Session.h"
#include "tools/Process.h"

namespace VornelinkHostTest {
namespace {

using VornelinkHost::Call;
using VornelinkHost::Operation;
using VornelinkHost::Session;
using VornelinkHost::SessionRecord;

// A call of about 4 MB, so that writing it takes many pages.
Call LargeCall(std::size_t index) {
  Call call;
  call.op = Operation::CreateKindBEvents;
  call.code = static_cast<std::uint32_t>(index);
  call.objects.resize(2);
  call.objects[0].type = "UidObject";
  call.objects[0].payload = std::string(4u << 20, 'x');
  call.objects[1].type = "T";
  call.objects[1].payload = std::to_string(index);
  return call;
}

// A child appends calls without end; the test kills it after a while of
// its own choosing, most likely inside a write.
TEST(SessionRecord, AKillAtAnyMomentLeavesASessionOfTheFirstCalls) {
  const ScratchFolder scratch;
  const std::string path = (scratch.Path() / "record.json").string();
  Session settings;
  settings.checkingLevel = 2;
  std::mt19937 random(20270101);  // fixed, so that a failure repeats
  std::size_t calls = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        SessionRecord record(path, settings);
        for (std::size_t i = 0;; ++i) record.Append(LargeCall(i));
      } catch (...) {
      }
      ::_exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    Session read;
    ASSERT_NO_THROW(read = VornelinkHost::ReadSession(path));
    EXPECT_EQ(read.checkingLevel, 2);
    for (std::size_t i = 0; i < read.calls.size(); ++i) {
      ASSERT_TRUE(read.calls[i] == LargeCall(i)) << "call " << i;
    }
    calls += read.calls.size();
  }
  // The rounds were long enough to record calls, not only the settings.
  EXPECT_GT(calls, 30u);
}

// Once the record is done with, the twin beside it is gone, and the file
// holds every call.
TEST(SessionRecord, LeavesTheFileAloneBehind) {
  const ScratchFolder scratch;
  const std::string path = (scratch.Path() / "record.json").string();
  {
    SessionRecord record(path, Session{});
    for (std::size_t i = 0; i < 3; ++i) record.Append(LargeCall(i));
    EXPECT_TRUE(std::filesystem::exists(path + ".next"));
  }
  EXPECT_FALSE(std::filesystem::exists(path + ".next"));
  const Session read = VornelinkHost::ReadSession(path);
  ASSERT_EQ(read.calls.size(), 3u);
  EXPECT_TRUE(read.calls[2] == LargeCall(2));
}

}  // namespace
}  // namespace VornelinkHostTest
