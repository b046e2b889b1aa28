/*
 * Appending evicts from the front and advances first_, which lookup subtracts to turn an event
 * number into a deque index.
 */
#include "TraceLog.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace VornelinkHost {

void TraceLog::Append(std::shared_ptr<const TraceEvent> event) {
  assert(event->number == End() && "trace events come in call order");
  const std::size_t charge = Charge(*event);
  bound_ = std::max(bound_, charge);
  bytes_ += charge;
  events_.push_back(std::move(event));
  // Stops before the deque empties, as the newest charge alone fits bound_: three charges of 100
  // against 250 drop one, leaving 200.
  while (bytes_ > bound_) {
    bytes_ -= Charge(*events_.front());
    events_.pop_front();
    ++first_;
  }
}

std::shared_ptr<const TraceEvent> TraceLog::At(std::size_t number) const {
  if (number < first_ || number >= End()) return nullptr;
  return events_[number - first_];
}

}  // namespace VornelinkHost
