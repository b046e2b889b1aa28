// Errors, assertion reports and registrants of the stand-in system library.

#include "Standin/Diagnostics.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Orvik/Error/Exception.h"
#include "Orvik/System/Assertion.h"
#include "Orvik/System/Registrants.h"
#include "Standin/Memory.h"

namespace {

using Orvik::Error::Exception;
using Orvik::Error::Severe;
using Orvik::System::LibraryCallbackRegistrant;
using Standin::AssertionReport;
using Standin::RegistrationEvent;

TEST(Errors, LocationsAccumulateInnermostFirst) {
  Exception error("broken");
  // AddLocation returns the object it was called on, so calls can be chained and no copy is made.
  // Locations are appended, which puts the one nearest the fault first.
  const Exception& same = error.AddLocation("inner.cpp", 10, 0).AddLocation("outer.cpp", 20, 0);
  EXPECT_EQ(&same, &error);
  EXPECT_STREQ(error.what(), "broken");
  ASSERT_EQ(error.GetLocations().size(), 2u);
  EXPECT_EQ(error.GetLocations()[0].file, "inner.cpp");
  EXPECT_EQ(error.GetLocations()[0].line, 10);
  EXPECT_EQ(error.GetLocations()[1].file, "outer.cpp");
  EXPECT_EQ(error.GetLocations()[1].line, 20);
}

TEST(Errors, RethrowKeepsTheDynamicTypeAndTheLocations) {
  Severe severe("fatal");
  severe.AddLocation("here.cpp", 1, 0);
  // Rethrow is called through the base type on purpose: a plain throw of asBase would copy only
  // the Exception part and lose Severe.
  const Exception& asBase = severe;
  try {
    asBase.Rethrow();
  } catch (const Severe& copy) {
    EXPECT_NE(&copy, &severe);
    EXPECT_EQ(copy.GetMessage(), "fatal");
    EXPECT_EQ(copy.GetLocations().size(), 1u);
  }

  Exception plain("plain");
  try {
    plain.Rethrow();
  } catch (const Severe&) {
    // The Severe handler has to come first, because a handler for the base class would catch both
    // types and hide the difference.
    ADD_FAILURE() << "a plain error came back as Severe";
  } catch (const Exception& copy) {
    EXPECT_EQ(copy.GetMessage(), "plain");
  }
}

TEST(Errors, ConvertTakesTheMessageOfTheStandardException) {
  Severe fromAlloc;
  // Convert overwrites the error it is called on and returns that same object. The expected text
  // is the standard library's own wording for bad_alloc, which can differ between implementations.
  EXPECT_EQ(fromAlloc.Convert(std::bad_alloc()).GetMessage(), "std::bad_alloc");
  Severe fromRuntime;
  const Exception& converted = fromRuntime.Convert(std::runtime_error("disk full"));
  EXPECT_EQ(&converted, &fromRuntime);
  EXPECT_STREQ(converted.what(), "disk full");
}

TEST(Assertions, CheckingIsOffByDefault) { EXPECT_EQ(MACH__checking_level, 0); }

TEST(Assertions, ReportsAreFormattedAndTakenOnce) {
  ERROR_assertion_failed("unit.cpp", 42, "%s", "success");
  ERROR_assertion_failed("other.cpp", 7, "%d items, %s", 3, "late");
  ERROR_assertion_failed("plain.cpp", 1, "no arguments");
  // The format is stored next to the finished text: "%d items, %s" with 3 and "late" gives "3
  // items, late". Without arguments or placeholders the two are equal.
  const std::vector<AssertionReport> expected = {
      {"unit.cpp", 42, "%s", "success"},
      {"other.cpp", 7, "%d items, %s", "3 items, late"},
      {"plain.cpp", 1, "no arguments", "no arguments"},
  };
  EXPECT_EQ(Standin::TakeAssertionReports(), expected);
  // The first take emptied the list, so a report is handed out once.
  EXPECT_TRUE(Standin::TakeAssertionReports().empty());
}

TEST(Assertions, LongTextIsKeptWhole) {
  // Long enough to expose a formatter that cuts its text to a modest fixed buffer.
  const std::string longText(5000, 'x');
  ERROR_assertion_failed("long.cpp", 3, "%s", longText.c_str());
  const std::vector<AssertionReport> reports = Standin::TakeAssertionReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, longText);
}

TEST(Assertions, EachThreadReadsItsOwnReports) {
  ERROR_assertion_failed("main.cpp", 1, "%s", "main");
  std::vector<AssertionReport> seenByWorker;
  std::thread worker([&seenByWorker] {
    ERROR_assertion_failed("worker.cpp", 2, "%s", "worker");
    // Taken on the worker, since the reports belong to the thread that raised them. The main
    // thread's report was made earlier and must not show up here; join makes the vector ready to
    // read.
    seenByWorker = Standin::TakeAssertionReports();
  });
  worker.join();
  EXPECT_EQ(seenByWorker, (std::vector<AssertionReport>{{"worker.cpp", 2, "%s", "worker"}}));
  EXPECT_EQ(Standin::TakeAssertionReports(), (std::vector<AssertionReport>{{"main.cpp", 1, "%s", "main"}}));
}

class Registrants : public testing::Test {
 protected:
  // Clears only the log. Localisation names outlast it, so the test of the names has to compare
  // with a copy made at its start.
  void SetUp() override { Standin::ClearRegistrationLog(); }
  void TearDown() override { Standin::ClearRegistrationLog(); }
};

TEST_F(Registrants, LookupFindsTheLatestLiveRegistration) {
  int first = 0;
  int second = 0;
  EXPECT_EQ(LibraryCallbackRegistrant::Lookup("Registrants.factory"), nullptr);
  {
    LibraryCallbackRegistrant outer("Registrants.factory", &first);
    EXPECT_EQ(LibraryCallbackRegistrant::Lookup("Registrants.factory"), &first);
    {
      LibraryCallbackRegistrant inner("Registrants.factory", &second);
      EXPECT_EQ(LibraryCallbackRegistrant::Lookup("Registrants.factory"), &second);
    }
    // The inner registrant withdrew its entry when its scope ended, and the outer one with the
    // same name becomes visible again. Registrations under one name therefore stack instead of
    // replacing each other.
    EXPECT_EQ(LibraryCallbackRegistrant::Lookup("Registrants.factory"), &first);
    EXPECT_EQ(LibraryCallbackRegistrant::Lookup("Registrants.other"), nullptr);
  }
  EXPECT_EQ(LibraryCallbackRegistrant::Lookup("Registrants.factory"), nullptr);
  EXPECT_EQ(LibraryCallbackRegistrant::Lookup(nullptr), nullptr);
}

TEST_F(Registrants, LogAndNamesFollowTheOrderOfEvents) {
  int object = 0;
  const std::vector<std::string> localisedBefore = Standin::GetLocalisationNames();
  {
    LibraryCallbackRegistrant a("Registrants.a", &object);
    // A null object is still a registration: it shows up in the names and in the log.
    LibraryCallbackRegistrant b("Registrants.b", nullptr);
    Orvik::System::L10N::LibraryRegistrant localised("Registrants.lib");
    EXPECT_EQ(Standin::GetCallbackNames(), (std::vector<std::string>{"Registrants.a", "Registrants.b"}));
  }
  EXPECT_TRUE(Standin::GetCallbackNames().empty());

  // Locals are destroyed in reverse order, so b is withdrawn before a. The localisation registrant
  // goes first of all but leaves no event, which makes five entries instead of six.
  const std::vector<RegistrationEvent> expected = {
      {RegistrationEvent::CallbackRegistered, "Registrants.a", &object},
      {RegistrationEvent::CallbackRegistered, "Registrants.b", nullptr},
      {RegistrationEvent::LocalisationRegistered, "Registrants.lib", nullptr},
      {RegistrationEvent::CallbackWithdrawn, "Registrants.b", nullptr},
      {RegistrationEvent::CallbackWithdrawn, "Registrants.a", &object},
  };
  EXPECT_EQ(Standin::GetRegistrationLog(), expected);

  // Localisation is never undone.
  std::vector<std::string> localised = localisedBefore;
  localised.push_back("Registrants.lib");
  EXPECT_EQ(Standin::GetLocalisationNames(), localised);

  Standin::ClearRegistrationLog();
  EXPECT_TRUE(Standin::GetRegistrationLog().empty());
}

// ReadingMemory.WarmReadAllocatesOnlyTheResult asserts the opposite, so the two tests have to be
// built into different programs.
TEST(GlobalHeap, IsNotCountedWithoutTheCountingHeap) { EXPECT_FALSE(Standin::IsGlobalHeapCounted()); }

}  // namespace
