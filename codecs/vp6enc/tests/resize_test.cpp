// The frame scaler's line and band scalers on small rows, the filtered 2 -> 1 band, the scaled
// frame sizes of the resample steps, and the noise filter's first and later frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/resize.h"
#include "vp6enc/scalers.h"

namespace vp6enc {
namespace {

using Row = std::vector<uint8_t>;

class Scalers_ : public ::testing::Test {
 protected:
  void SetUp() override { VPEInitLibrary(); }
};

TEST_F(Scalers_, LineScalersAndTheirBandsGiveTheWeightedGroups) {
  // Two groups each (the second group's first input is the first one's x5), and for the enlarging
  // ones the last group's last output repeats its last input.
  const struct {
    const char* name;
    LineScaler line;
    BandScaler band;
    BandScaler lastBand;
    Row in;
    Row out;
  } cases[] = {
      {"5->4", Scalers.horizontalLine_5_4, Scalers.verticalBand_5_4, nullptr, {0, 100, 200, 40, 80, 10, 10, 10, 10, 10},
       {0, 125, 120, 70, 10, 10, 10, 10}},
      {"5->3", Scalers.horizontalLine_5_3, Scalers.verticalBand_5_3, nullptr, {0, 30, 60, 90, 120, 5, 5, 5, 5, 5},
       {0, 50, 100, 5, 5, 5}},
      {"2->1", Scalers.horizontalLine_2_1, Scalers.verticalBand_2_1, nullptr, {7, 99, 8, 99}, {7, 8}},
      {"4->5", Scalers.horizontalLine_4_5, Scalers.verticalBand_4_5, Scalers.lastVerticalBand_4_5,
       {0, 100, 200, 100, 50, 50, 50, 50}, {0, 80, 160, 160, 90, 50, 50, 50, 50, 50}},
      {"3->5", Scalers.horizontalLine_3_5, Scalers.verticalBand_3_5, Scalers.lastVerticalBand_3_5,
       {0, 100, 200, 50, 50, 50}, {0, 60, 120, 180, 140, 50, 50, 50, 50, 50}},
      {"2->3", Scalers.horizontalLine_2_3, Scalers.verticalBand_2_3, Scalers.lastVerticalBand_2_3, {0, 90, 30, 30},
       {0, 60, 70, 30, 30, 30}},
      {"1->2", Scalers.horizontalLine_1_2, Scalers.verticalBand_1_2, Scalers.lastVerticalBand_1_2, {10, 21},
       {10, 16, 21, 21}},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.line, nullptr) << c.name;
    Row out(c.out.size(), 0xee);
    c.line(c.in.data(), static_cast<uint32_t>(c.in.size()), out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_EQ(out, c.out) << c.name;

    // The same down a column, one band per group; the last band of the enlarging kinds has no
    // next line.
    const size_t inputs = c.in.size() / 2, outputs = c.out.size() / 2;
    Row column(c.out.size(), 0xee);
    c.band(c.in.data(), 1, column.data(), 1, 1);
    if (c.lastBand) c.lastBand(c.in.data() + inputs, 1, column.data() + outputs, 1, 1);
    else c.band(c.in.data() + inputs, 1, column.data() + outputs, 1, 1);
    EXPECT_EQ(column, c.out) << c.name << " as a band";
  }

  // The filtered 2 -> 1 band: the lines 10, 20, 30 of a column give 20.
  const uint8_t lines[] = {10, 20, 30};
  uint8_t filtered = 0;
  Scalers.verticalBand_2_1_i(lines + 1, 1, &filtered, 1, 1);
  EXPECT_EQ(filtered, (3 * (10 + 30) + 10 * 20 + 8) >> 4);
  EXPECT_EQ(filtered, 20);
}

TEST_F(Scalers_, Scale2DHalvesThroughTheFilteredBandAndKeepsTheRestGeneric) {
  // A 4 x 4 picture halved: both directions have a fast path, the rows keep every other sample and
  // each band filters with the line above it (the first band: its own first line).
  const Row picture = {10, 0, 20, 0,  //
                       30, 0, 40, 0,  //
                       50, 0, 60, 0,  //
                       70, 0, 80, 0};
  Row half(4, 0);
  Scale2D(picture.data(), 4, 4, 4, half.data(), 2, 2, 2, 9, 2, 1, 2, 1, 0);
  const auto f = [](int above, int line, int below) { return static_cast<uint8_t>((3 * (above + below) + 10 * line + 8) >> 4); };
  EXPECT_EQ(half, (Row{f(10, 10, 30), f(20, 20, 40), f(30, 50, 70), f(40, 60, 80)}));
  // Interlaced: the plain 2 -> 1 band takes the first line of each pair.
  Scale2D(picture.data(), 4, 4, 4, half.data(), 2, 2, 2, 9, 2, 1, 2, 1, 1);
  EXPECT_EQ(half, (Row{10, 20, 50, 60}));
}

TEST_F(Scalers_, TheGenericVerticalPathRestartsEachBandOnTheLastLineOfTheOneBefore) {
  // 40 lines of value 10 x line to 30 (3 / 4, no fast path), bands of 11 lines: each band steps
  // over 10 source lines and gives 7 lines, the first of them the band's line 0 itself.
  constexpr int kWidth = 4, kHeight = 40, kOut = 30;
  Row picture(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) std::fill_n(picture.begin() + y * kWidth, kWidth, static_cast<uint8_t>(5 * y));
  Row out(kWidth * kOut, 0);
  Scale2D(picture.data(), kWidth, kWidth, kHeight, out.data(), kWidth, kWidth, kOut, 11, 1, 1, 4, 3, 0);
  const auto at = [&](int line) { return static_cast<int>(out[line * kWidth]); };
  const struct {
    int line;
    int value;
  } cases[] = {
      {0, 0},                          // first band: the first source line
      {1, (1 + 2 * 5 + 1 * 10) / 3},   // between source lines 1 and 2
      {7, 50},                         // second band starts on source line 10
      {14, 100},                       // third on line 20
      {21, 150},                       // fourth on line 30
      {28, 195},                       // the last on line 39: line 40 does not exist
      {29, (1 + 2 * 195 + 195) / 3},   // lines past the end repeat the last
  };
  for (const auto& c : cases) EXPECT_EQ(at(c.line), c.value) << "line " << c.line;
  for (int x = 1; x < kWidth; ++x) EXPECT_EQ(out[7 * kWidth + x], 50) << "column " << x;
}

TEST_F(Scalers_, TheNoiseFilterPassesTheFirstFrameAndWeighsOnlyCloseHistory) {
  PreProcState state{};
  ASSERT_EQ(InitPreProc(&state, 4), 1);
  const Row first = {10, 50, 90, 200};
  Row out(4, 0);
  tempFilter(&state, first.data(), out.data(), 4, 0);
  EXPECT_EQ(out, first) << "the first frame passes unchanged";
  // Strength 0: a sample 3 or more away from the six older values keeps only its own weight.
  const Row moved = {13, 50, 91, 250};
  tempFilter(&state, moved.data(), out.data(), 4, 0);
  EXPECT_EQ(out[0], 13);
  EXPECT_EQ(out[1], 50);
  EXPECT_EQ(out[3], 250);
  // One away: weight 16 - 3 for each of the six older 90s.
  EXPECT_EQ(out[2], static_cast<uint8_t>((65536 / (16 + 6 * 13) * (16 * 91 + 6 * 13 * 90 + (16 + 6 * 13) / 2)) >> 16));
  DeletePreProc(&state);
  EXPECT_EQ(state.history, nullptr);
}

}  // namespace
}  // namespace vp6enc
