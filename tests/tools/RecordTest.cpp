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

// A child appends calls without end and says after each one that it is
// done; the test waits for a few of them, then kills the child a moment
// later, most likely inside a write. Waiting for the child, not for a time,
// keeps slow builds (sanitizers) from being killed before their first call.
TEST(SessionRecord, AKillAtAnyMomentLeavesASessionOfTheFirstCalls) {
  const ScratchFolder scratch;
  const std::string path = (scratch.Path() / "record.json").string();
  Session settings;
  settings.checkingLevel = 2;
  std::mt19937 random(20270101);  // fixed, so that a failure repeats
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(done[0]);
      try {
        SessionRecord record(path, settings);
        for (std::size_t i = 0;; ++i) {
          record.Append(LargeCall(i));
          if (::write(done[1], "x", 1) != 1) break;
        }
      } catch (...) {
      }
      ::_exit(1);
    }
    ::close(done[1]);
    const std::size_t appended = 1 + random() % 3;
    char byte;
    for (std::size_t i = 0; i < appended; ++i) ASSERT_EQ(::read(done[0], &byte, 1), 1) << "the child stopped";
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    ::kill(child, SIGKILL);
    ::close(done[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    Session read;
    ASSERT_NO_THROW(read = VornelinkHost::ReadSession(path));
    EXPECT_EQ(read.checkingLevel, 2);
    // Every call whose append had returned is there.
    EXPECT_GE(read.calls.size(), appended);
    for (std::size_t i = 0; i < read.calls.size(); ++i) {
      ASSERT_TRUE(read.calls[i] == LargeCall(i)) << "call " << i;
    }
  }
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
