#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "platform/vpc/front/draw_pacer.h"

namespace {

using vpc::front::DrawPacer;
using namespace std::chrono;

TEST(DrawPacer, DrawsAtMostTheRateAskedForOnAverageWhateverTheBeat) {
  struct Case {
    double beat_hz;  // the chances to draw: the mode's retraces, or a program's polls
    int per_second;
    int draws_in_ten_seconds;
  };
  const Case cases[] = {
      {70, 60, 600},    // six retraces in seven, not one in two
      {60, 60, 600},    // every retrace
      {70, 30, 300},    //
      {60, 20, 200},    //
      {1000, 30, 300},  // a program polling the keyboard in a loop
      {25, 60, 250},    // a slow beat: every chance
  };
  for (const Case& c : cases) {
    DrawPacer pacer(c.per_second);
    const auto period = nanoseconds(std::llround(1e9 / c.beat_hz));
    const DrawPacer::Clock::time_point start{seconds(100)};
    int draws = 0;
    for (int i = 0; i < static_cast<int>(c.beat_hz * 10); ++i)
      draws += pacer.due(start + i * period);
    EXPECT_EQ(draws, c.draws_in_ten_seconds) << c.beat_hz << " Hz, " << c.per_second << "/s";
  }
}

TEST(DrawPacer, APauseBringsNoBurstOfPictures) {
  DrawPacer pacer(30);
  const DrawPacer::Clock::time_point start{seconds(100)};
  EXPECT_TRUE(pacer.due(start));
  // A second without chances, then a chance every millisecond: one picture, then the rate.
  int draws = 0;
  for (int ms = 1000; ms < 1100; ++ms) draws += pacer.due(start + milliseconds(ms));
  EXPECT_EQ(draws, 3);  // at 1000, 1034 and 1067 ms
}

}  // namespace
