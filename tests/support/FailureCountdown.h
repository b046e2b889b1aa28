#pragma once

// The countdown of failure points: fail the first point of one kind, then
// the second, and so on, until a call gets through with none failing.
//
//   FailureCountdown countdown = FailureCountdown::OfAllocations(Source::HostAllocator);
//   while (countdown.Next()) {
//     ... set up the turn ...
//     const bool failed = countdown.Run([&] { call(); });
//     ... check the turn, with nothing armed ...
//   }
//   EXPECT_EQ(countdown.Failures(), expected);
//
// Each turn arms the n-th point from now (n = 1, 2, ...), runs the call and
// disarms whichever way the call ended, so that a turn's checks never meet
// an armed point. Run catches the exception a failed point throws (Exception,
// std::exception by default; any other escapes) and hands it to onError
// while it still lives; it is gone when Run returns, as are the blocks it
// held. The countdown ends after the first turn whose call succeeds, after a
// turn that failed fatally (ASSERT_*), or, as a test failure, after
// maxTurns turns that all failed.

#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "Standin/Memory.h"
#include "Standin/Services.h"

namespace TestSupport {

class FailureCountdown {
 public:
  // arm(n), n >= 1: the n-th point from now fails, once; arm(0) disarms.
  using Arm = std::function<void(std::size_t n)>;

  static constexpr std::size_t kMaxTurns = 100'000;

  explicit FailureCountdown(Arm arm, std::size_t maxTurns = kMaxTurns) : arm_(std::move(arm)), maxTurns_(maxTurns) {}
  FailureCountdown(const FailureCountdown&) = delete;
  FailureCountdown& operator=(const FailureCountdown&) = delete;
  ~FailureCountdown() { arm_(0); }

  // The stand-in's points: the allocations of one source, the host-service
  // points.
  static FailureCountdown OfAllocations(Standin::Source source, std::size_t maxTurns = kMaxTurns) {
    return FailureCountdown([source](std::size_t n) { Standin::FailAllocationAt(source, n); }, maxTurns);
  }
  static FailureCountdown OfServicePoints(std::size_t maxTurns = kMaxTurns) {
    return FailureCountdown([](std::size_t n) { Standin::FailServicePointAt(n); }, maxTurns);
  }

  // Starts the next turn; false when the countdown is over.
  bool Next() {
    if (turn_ != 0) {
      if (!ran_) {
        ADD_FAILURE() << "turn " << turn_ << " of the countdown ran no call";
        return false;
      }
      if (!failed_ || ::testing::Test::HasFatalFailure()) return false;
      if (turn_ == maxTurns_) {
        ADD_FAILURE() << "the call still failed after " << turn_ << " failure points";
        return false;
      }
    }
    ++turn_;
    ran_ = false;
    failed_ = false;
    return true;
  }

  // Runs call with the turn's point armed; true when it threw Exception.
  template <class Exception = std::exception, class Call, class OnError>
  bool Run(Call&& call, OnError&& onError) {
    static_assert(std::is_base_of_v<std::exception, Exception>);
    if (ran_) {
      ADD_FAILURE() << "turn " << turn_ << " of the countdown ran a second call";
      return false;
    }
    ran_ = true;
    arm_(turn_);
    try {
      std::forward<Call>(call)();
    } catch (const Exception& error) {
      arm_(0);
      failed_ = true;
      ++failures_;
      std::forward<OnError>(onError)(error);
      return true;
    } catch (...) {
      arm_(0);
      throw;
    }
    arm_(0);
    return false;
  }
  template <class Exception = std::exception, class Call>
  bool Run(Call&& call) {
    return Run<Exception>(std::forward<Call>(call), [](const Exception&) {});
  }

  // The turn under way (the point that fails in it), from 1.
  std::size_t Turn() const noexcept { return turn_; }
  // The turns whose call failed.
  std::size_t Failures() const noexcept { return failures_; }

 private:
  Arm arm_;
  std::size_t maxTurns_;
  std::size_t turn_ = 0;
  std::size_t failures_ = 0;
  bool ran_ = false;
  bool failed_ = false;
};

}  // namespace TestSupport
