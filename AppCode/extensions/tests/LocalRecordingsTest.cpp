// The microphone test's takes: their duration from the bytes and the mode, a new take dropping
// the last, and the bound on a take.
#include "extensions/LocalRecordings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
constexpr TMicrophoneMode kMono48k{3, false, 16};

void feed(CLocalRecordings& recordings, unsigned index, size_t bytes, size_t block, const TMicrophoneMode& mode) {
  const std::vector<std::byte> data(block);
  for (size_t sent = 0; sent < bytes; sent += block) recordings.record(index, {data.data(), block}, mode);
}
}  // namespace

TEST(LocalRecordings, DurationComesFromTheBytesAndTheModeOfTheFinishedTake) {
  struct Case {
    TMicrophoneMode mode;
    size_t bytes;
    uint32_t expected;
  };
  const Case cases[] = {
      {kMono48k, 96000, 1000},
      {{1, false, 16}, 44100, 1000},
      {{3, true, 16}, 96000, 500},
      {{0, false, 16}, 2200, 99},
      {{7, false, 16}, 96000, 0},  // no rate for the index
      {{3, false, 0}, 96000, 0},   // no sample size
  };
  for (const auto& c : cases) {
    CLocalRecordings recordings;
    recordings.begin(4);
    feed(recordings, 4, c.bytes, c.bytes / 10, c.mode);
    EXPECT_EQ(recordings.durationMs(4), 0u) << "active";
    recordings.end(4);
    EXPECT_EQ(recordings.durationMs(4), c.expected) << c.bytes;
  }
}

TEST(LocalRecordings, ANewTakeDropsTheLastAndNothingIsKeptOutsideATake) {
  CLocalRecordings recordings;
  feed(recordings, 1, 9600, 960, kMono48k);
  recordings.end(1);
  EXPECT_EQ(recordings.durationMs(1), 0u);
  EXPECT_FALSE(recordings.erase(1));
  recordings.begin(1);
  feed(recordings, 1, 9600, 960, kMono48k);
  recordings.end(1);
  EXPECT_EQ(recordings.durationMs(1), 100u);
  feed(recordings, 1, 9600, 960, kMono48k);  // after the end: not kept
  EXPECT_EQ(recordings.durationMs(1), 100u);
  recordings.begin(1);
  recordings.end(1);
  EXPECT_EQ(recordings.durationMs(1), 0u);
  EXPECT_TRUE(recordings.erase(1));
}

TEST(LocalRecordings, ATakeStopsGrowingAtItsBound) {
  CLocalRecordings recordings;
  recordings.begin(0);
  const size_t perSecond = 96000;
  const auto seconds = static_cast<size_t>(CLocalRecordings::kMaxTakeDuration.count());
  feed(recordings, 0, perSecond * (seconds + 10), perSecond / 10, kMono48k);
  recordings.end(0);
  EXPECT_EQ(recordings.durationMs(0), seconds * 1000);
  TMicrophoneMode mode{};
  int64_t last = -1;
  size_t blocks = 0;
  EXPECT_TRUE(recordings.visit(0, mode, [&](int64_t timestamp, CBuffer<std::byte>& data) {
    EXPECT_GE(timestamp, last);
    last = timestamp;
    blocks += data.unread() == perSecond / 10 ? 1 : 0;
    return true;
  }));
  EXPECT_EQ(mode, kMono48k);
  EXPECT_EQ(blocks, seconds * 10);
}
