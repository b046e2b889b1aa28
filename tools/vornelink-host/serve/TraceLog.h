#pragma once

// The recent events of the server's event stream, numbered by call, for
// clients that join late (since=K) or fall behind.
//
// An event counts what it holds: its text and kEventKeeping bytes for the
// event itself, its shared count and its place in the log.
//
// Invariants: the kept events are consecutive, [First(), End()); their
// counts add up to at most the bound unless one event alone is larger, and
// the bound is never below the largest event appended, so the newest event is
// always kept. Not thread-safe: one thread owns a log.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace VornelinkHost {

struct TraceEvent {
  std::size_t number;
  std::string text;  // as written to the stream
};

// As --trace-backlog's help gives it.
constexpr std::size_t kEventKeeping = 80;
static_assert(kEventKeeping >= sizeof(TraceEvent) + 2 * sizeof(std::shared_ptr<const TraceEvent>),
              "the event, its control block and the log's pointer to it");

// What an event counts against the bound.
inline std::size_t Charge(const TraceEvent& event) noexcept { return event.text.capacity() + kEventKeeping; }

class TraceLog {
 public:
  explicit TraceLog(std::size_t bound) : bound_(bound) {}

  // Appends the event numbered End() (numbers have no gaps), dropping the
  // oldest events until the rest fit the bound.
  void Append(std::shared_ptr<const TraceEvent> event);

  std::size_t First() const noexcept { return first_; }
  std::size_t End() const noexcept { return first_ + events_.size(); }
  std::size_t Bytes() const noexcept { return bytes_; }

  // The event numbered number, or null when it is not kept.
  std::shared_ptr<const TraceEvent> At(std::size_t number) const;

 private:
  std::size_t bound_;
  std::size_t first_ = 0;
  std::size_t bytes_ = 0;
  std::deque<std::shared_ptr<const TraceEvent>> events_;
};

}  // namespace VornelinkHost
