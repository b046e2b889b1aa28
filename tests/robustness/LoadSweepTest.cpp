// Fails every failure point of the plug-in's registration at load in turn.
// Each load runs in a child process of its own, so that every load runs the
// plug-in's initialisers afresh and a crash in one is reported, not fatal.

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <typeinfo>

#include "IApplicationEventFactory.h"
#include "Orvik/System/Registrants.h"
#include "Standin/Diagnostics.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"
#include "Support.h"

namespace Robustness {
namespace {

// What a child saw of one load and unload. Plain data: it crosses a pipe.
struct LoadReport {
  bool loaded = false;       // dlopen gave a handle
  bool registered = false;   // an object under the factory interface's name after the load
  bool localised = false;    // the localisation registration was made
  bool withdrawn = false;    // no object under the name after the unload
  std::size_t points[4] = {};  // points passed during the load, in the order of kPoints
  long leaked[3] = {};         // live blocks after the unload minus before the load, per source
};

const char* FactoryName() { return typeid(Orvik::PDM::Tovix::Interop::IApplicationEventFactory).name(); }

LoadReport LoadAndUnload(std::optional<Point> point, std::size_t k) {
  LoadReport report;
  Standin::ClearRegistrationLog();
  Settle();
  const Census before = TakeCensus();
  if (point) Arm(*point, k);
  void* handle = dlopen(VORNELINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  DisarmAll();
  const Census loaded = TakeCensus();

  report.loaded = handle != nullptr;
  for (Point counted : kPoints) report.points[static_cast<std::size_t>(counted)] = PointsBetween(before, loaded, counted);
  const void* factory = Orvik::System::LibraryCallbackRegistrant::Lookup(FactoryName());
  report.registered = factory != nullptr;
  if (factory != nullptr) KeepOnPurpose(factory);
  for (const Standin::RegistrationEvent& event : Standin::GetRegistrationLog()) {
    if (event.kind == Standin::RegistrationEvent::LocalisationRegistered && event.name == "libvornelink") {
      report.localised = true;
    }
  }
  if (handle != nullptr) dlclose(handle);
  report.withdrawn = Orvik::System::LibraryCallbackRegistrant::Lookup(FactoryName()) == nullptr;
  Standin::ClearRegistrationLog();
  Settle();
  const Census after = TakeCensus();
  for (std::size_t i = 0; i < 3; ++i) report.leaked[i] = static_cast<long>(after.Live(i)) - static_cast<long>(before.Live(i));
  return report;
}

// Runs one load in a child; the text says what went wrong with the child
// itself (empty when it reported).
std::string RunChild(std::optional<Point> point, std::size_t k, LoadReport& report) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(channel[0]);
    const LoadReport seen = LoadAndUnload(point, k);
    const bool written = write(channel[1], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
    _exit(written ? 0 : 3);
  }
  close(channel[1]);
  const ssize_t got = read(channel[0], &report, sizeof report);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return std::string("the load crashed: ") + strsignal(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != static_cast<ssize_t>(sizeof report)) {
    return "the child did not report";
  }
  return "";
}

TEST(LoadFailureSweep, EveryFailurePointAtLoadLeavesNoRegistrationAndNothingLive) {
  ASSERT_TRUE(Standin::IsGlobalHeapCounted()) << "the counting heap is not linked in";
  // One load and unload here first, so that what the stand-in allocates once
  // per process (its services, its registries) is there before the children
  // count; the children inherit it.
  const LoadReport warm = LoadAndUnload(std::nullopt, 0);
  ASSERT_TRUE(warm.registered && warm.withdrawn);
  LoadReport clean;
  ASSERT_EQ(RunChild(std::nullopt, 0, clean), "");
  ASSERT_TRUE(clean.loaded && clean.registered && clean.localised && clean.withdrawn);
  // Kept on purpose after the unload: the factory object (global heap), its
  // registry (three entries and one bucket array) and three type factories
  // in the host allocator, and their three control blocks.
  const long kept[3] = {7, 3, 1};
  const long nothing[3] = {0, 0, 0};
  for (std::size_t source = 0; source < kSources.size(); ++source) {
    EXPECT_EQ(clean.leaked[source], kept[source]) << SourceName(kSources[source]) << " blocks kept by a clean load";
  }
  // The load must at least allocate the factory, the three type factories
  // and their control blocks, and ask for the event service.
  const std::size_t minimum[4] = {3, 3, 1, 1};

  std::size_t tried = 0;
  std::size_t localisationPoints = 0;
  std::string figures;
  for (Point point : kPoints) {
    const std::size_t count = clean.points[static_cast<std::size_t>(point)];
    EXPECT_GE(count, minimum[static_cast<std::size_t>(point)]) << PointName(point) << " points at load";
    for (std::size_t k = 1; k <= count; ++k) {
      LoadReport report;
      const std::string failure = RunChild(point, k, report);
      const std::string where = std::string(PointName(point)) + " point " + std::to_string(k) + " of " +
                                std::to_string(count) + ": ";
      ASSERT_EQ(failure, "") << where;
      EXPECT_TRUE(report.loaded) << where << "the library failed to load";
      EXPECT_TRUE(report.withdrawn) << where << "a registration outlived the unload";
      const long* expectedLeak = nothing;
      if (report.registered && !report.localised) {
        // The localisation step failed: nothing depends on it, so the
        // factory stays registered and is kept as after a clean load.
        expectedLeak = kept;
        ++localisationPoints;
      } else {
        EXPECT_FALSE(report.registered) << where << "a factory is registered although its load failed";
        EXPECT_FALSE(report.localised) << where << "the localisation registration was made after a failure";
      }
      for (std::size_t source = 0; source < kSources.size(); ++source) {
        EXPECT_EQ(report.leaked[source], expectedLeak[source])
            << where << SourceName(kSources[source]) << " blocks left live";
      }
    }
    tried += count;
    figures += " " + std::to_string(count) + " " + PointName(point) + ",";
  }
  figures.pop_back();
  std::cout << "registration at load: " << tried << " failure points tried (" << figures.substr(1) << "), "
            << localisationPoints << " of them in the localisation step\n";
  // Only the stand-in's record of the name can fail there.
  EXPECT_LE(localisationPoints, 1u);
}

}  // namespace
}  // namespace Robustness
