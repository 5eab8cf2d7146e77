// How often a front-end draws: at most a given number of pictures a second on average, whatever
// the beat of the calls that offer a chance to draw (a 70 Hz mode's retraces may carry 60
// pictures a second, not every other one).
#pragma once

#include <algorithm>
#include <chrono>

namespace vpc::front {

class DrawPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DrawPacer(int per_second)
      : interval_(std::chrono::duration_cast<Clock::duration>(
            std::chrono::nanoseconds(1'000'000'000 / std::max(per_second, 1)))) {}

  // Whether to draw at time now; a yes books the next picture one interval later, or one
  // interval from now after a pause, so that a late picture does not bring a burst.
  bool due(Clock::time_point now) {
    if (started_ && now < next_) return false;
    next_ = started_ && next_ + interval_ > now ? next_ + interval_ : now + interval_;
    started_ = true;
    return true;
  }

 private:
  Clock::duration interval_;
  Clock::time_point next_{};
  bool started_ = false;
};

}  // namespace vpc::front
