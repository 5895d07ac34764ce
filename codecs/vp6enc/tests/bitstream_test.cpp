// Boolean coder, raw bits, tokens and Huffman codes against hand-computed bit patterns and an
// independent boolean decoder written from the published arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "vp6enc/boolcoder.h"
#include "vp6enc/compressorinstance.h"
#include "vp6enc/encoderconfig.h"
#include "vp6enc/huffman.h"
#include "vp6enc/tokens.h"
#include "vp6enc/vp6tables.h"

namespace vp6enc {
namespace {

// The decoder side of the boolean coder, as RFC 6386 section 7 describes it.
class BoolDecoder {
 public:
  explicit BoolDecoder(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    for (int i = 0; i < 2; ++i) value_ = (value_ << 8) | Next();
  }
  int Read(int probability) {
    const uint32_t split = 1 + (((range_ - 1) * static_cast<uint32_t>(probability)) >> 8);
    const uint32_t bigSplit = split << 8;
    int bit;
    if (value_ >= bigSplit) {
      range_ -= split;
      value_ -= bigSplit;
      bit = 1;
    } else {
      range_ = split;
      bit = 0;
    }
    while (range_ < 128) {
      value_ <<= 1;
      range_ <<= 1;
      if (++bitCount_ == 8) {
        bitCount_ = 0;
        value_ |= Next();
      }
    }
    return bit;
  }

 private:
  uint8_t Next() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
  uint32_t value_ = 0;
  uint32_t range_ = 255;
  int bitCount_ = 0;
};

std::vector<uint8_t> Encode(const std::vector<std::pair<int, int>>& bits) {
  std::vector<uint8_t> buffer(bits.size() / 4 + 64);
  BoolCoder bc{};
  VP6_StartEncode(&bc, buffer.data(), static_cast<uint32_t>(buffer.size()));
  for (auto [bit, p] : bits) VP6_EncodeBool(&bc, bit, p);
  VP6_StopEncode(&bc);
  buffer.resize(bc.pos);
  return buffer;
}

TEST(Vp6BoolCoder, EmptyPartitionIsFiveZeroBytes) {
  EXPECT_EQ(Encode({}), std::vector<uint8_t>(5, 0));
}

TEST(Vp6BoolCoder, RoundTripsThroughAnIndependentDecoder) {
  std::vector<std::pair<int, int>> bits;
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245 + 12345;
    const int p = 1 + static_cast<int>((seed >> 8) % 255);
    // Skewed bits, with long runs of improbable ones to force carries.
    const int bit = (i % 997 < 40) ? 1 : static_cast<int>((seed >> 20) % 256 >= static_cast<uint32_t>(p));
    bits.emplace_back(bit, p);
  }
  const std::vector<uint8_t> bytes = Encode(bits);
  BoolDecoder decoder(bytes);
  for (size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(decoder.Read(bits[i].second), bits[i].first) << "bit " << i;
}

TEST(Vp6BoolCoder, CarryRipplesThroughBytesOf255) {
  std::vector<uint8_t> buffer = {0x12, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0};
  BoolCoder bc{};
  VP6_StartEncode(&bc, buffer.data(), static_cast<uint32_t>(buffer.size()));
  bc.pos = 3;
  bc.low = 0x80000000u;  // the next doubling completes a byte and carries
  bc.range = 64;
  bc.count = -1;
  VP6_EncodeBool(&bc, 0, 255);
  EXPECT_EQ(buffer[0], 0x13);
  EXPECT_EQ(buffer[1], 0x00);
  EXPECT_EQ(buffer[2], 0x00);
}

// The coder one doubling at a time, looking for a carry at each: what the encoder wrote before it
// normalised in one step and looked for carries only where a byte completes.
std::vector<uint8_t> EncodeOneDoublingAtATime(const std::vector<std::pair<int, int>>& bits) {
  std::vector<uint8_t> out;
  uint32_t low = 0, range = 255;
  int count = -24;
  auto carry = [&] {
    for (size_t x = out.size(); x-- > 0;) {
      if (++out[x] != 0) break;
    }
  };
  for (auto [bit, p] : bits) {
    const uint32_t split = 1 + (((range - 1) * static_cast<uint32_t>(p)) >> 8);
    if (bit) {
      low += split;
      range -= split;
    } else {
      range = split;
    }
    while (range < 128) {
      if (low & 0x80000000u) carry();
      range <<= 1;
      low <<= 1;
      if (++count == 0) {
        out.push_back(static_cast<uint8_t>(low >> 24));
        low &= 0xffffff;
        count = -8;
      }
    }
  }
  const uint64_t wide = static_cast<uint64_t>(low) << -count;
  if (wide & (uint64_t{1} << 32)) carry();
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(wide) >> (24 - 8 * i)));
  out.push_back(0);
  return out;
}

TEST(Vp6BoolCoder, LocalWriterAndCoderWriteTheBytesOfTheStepwiseCoder) {
  std::vector<std::pair<int, int>> bits;
  uint32_t seed = 777;
  for (int i = 0; i < 50000; ++i) {
    seed = seed * 1103515245 + 12345;
    // Extreme probabilities with improbable bits force long carries and every doubling count.
    const int p = (i % 3 == 0) ? ((seed >> 9) & 1 ? 255 : 1) : 1 + static_cast<int>((seed >> 8) % 255);
    const int bit = (i % 499 < 30) ? (p > 128) : static_cast<int>((seed >> 20) % 256 >= static_cast<uint32_t>(p));
    bits.emplace_back(bit, p);
  }
  const std::vector<uint8_t> expected = EncodeOneDoublingAtATime(bits);
  EXPECT_EQ(Encode(bits), expected);

  // The local writer in scopes of varying length, the coder's own steps in between.
  std::vector<uint8_t> buffer(bits.size() / 4 + 64);
  BoolCoder bc{};
  VP6_StartEncode(&bc, buffer.data(), static_cast<uint32_t>(buffer.size()));
  size_t i = 0;
  for (size_t scope = 1; i < bits.size(); scope = scope % 97 + 1) {
    {
      BoolWriter writer(&bc);
      for (size_t end = std::min(bits.size(), i + scope); i < end; ++i) writer.Put(bits[i].first, bits[i].second);
    }
    if (i < bits.size()) {
      VP6_EncodeBool(&bc, bits[i].first, bits[i].second);
      ++i;
    }
  }
  VP6_StopEncode(&bc);
  buffer.resize(bc.pos);
  EXPECT_EQ(buffer, expected);
}

TEST(Vp6BoolCoder, ValuesAtProbabilityHalfStayReadable) {
  // Key frames start partition data with values below 128 sent as plain bits.
  std::vector<std::pair<int, int>> bits;
  for (int v : {17, 22, 17, 22}) {
    for (int b = 7; b >= 0; --b) bits.emplace_back((v >> b) & 1, 128);
  }
  const std::vector<uint8_t> bytes = Encode(bits);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{17, 22, 17, 22}));
}

TEST(Vp6BoolCoder, CostModeAddsTableCosts) {
  BoolCoder bc{};
  bc.costMode = 1;
  EncodeBoolOrCost(&bc, 0, 128);
  EXPECT_EQ(bc.cost, 255u);
  EncodeBoolOrCost(&bc, 1, 1);
  EXPECT_EQ(bc.cost, 256u);
  EXPECT_EQ(bc.pos, 0u);
}

TEST(Vp6BoolCoder, OverflowIsFlaggedAndNothingIsWrittenPastTheEnd) {
  std::vector<uint8_t> buffer(8, 0xAA);
  BoolCoder bc{};
  VP6_StartEncode(&bc, buffer.data(), 4);
  for (int i = 0; i < 200; ++i) VP6_EncodeBool(&bc, i & 1, 128);
  VP6_StopEncode(&bc);
  EXPECT_TRUE(bc.overflow);
  EXPECT_EQ(buffer[4], 0xAA);
  EXPECT_EQ(buffer[7], 0xAA);
}

struct RawCase {
  std::vector<std::pair<uint32_t, int>> adds;
  std::vector<uint8_t> expected;
  int pendingBytesBeforeEnd;
};

TEST(Vp6RawBits, PacksMostSignificantFirst) {
  const RawCase cases[] = {
      {{{5, 3}}, {0xA0}, 0},
      {{{0xAB, 8}, {0xCD, 8}, {0x1234, 16}}, {0xAB, 0xCD, 0x12, 0x34}, 0},
      {{{1, 1}, {0xFFFFFFFFu, 32}}, {0xFF, 0xFF, 0xFF, 0xFF, 0x80}, 4},
  };
  for (const RawCase& c : cases) {
    std::vector<uint8_t> buffer(16, 0);
    RawBitWriter w{};
    InitAddRawBitsToBuffer(&w, buffer.data(), 16);
    for (auto [value, n] : c.adds) AddRawBitsToBuffer(&w, value, n);
    EXPECT_EQ(static_cast<int>(w.pos), c.pendingBytesBeforeEnd);
    EndAddRawBitsToBuffer(&w);
    buffer.resize(w.pos);
    EXPECT_EQ(buffer, c.expected);
  }
}

TEST(Vp6FrameDetails, GeometryOfTheCodedSizeAndNothingKeptWhenItIsRefused) {
  VPEInitLibrary();
  CompressorInstance* cpi = CreateCPInstance(1, 1);
  ASSERT_NE(cpi, nullptr);
  struct Case {
    int width, height;
    int gridRows, gridCols, macroBlocks, lumaBlocks, totalBlocks;
  };
  // Sizes round up to whole macroblocks; the grid has three border macroblocks on every side.
  for (const Case& c : {Case{176, 144, 15, 17, 99, 396, 594}, Case{100, 70, 11, 13, 35, 140, 210}}) {
    ASSERT_EQ(ChangeEncoderSize(cpi, c.width, c.height), 0);
    EXPECT_EQ(cpi->gridRows, c.gridRows);
    EXPECT_EQ(cpi->gridCols, c.gridCols);
    EXPECT_EQ(cpi->macroBlocks, c.macroBlocks);
    EXPECT_EQ(cpi->lumaBlocks, c.lumaBlocks);
    EXPECT_EQ(cpi->totalBlocks, c.totalBlocks);
    EXPECT_EQ(cpi->nearOffsets[3], -cpi->gridCols + 1);  // (-1, 1)
    EXPECT_EQ(cpi->blocks[0].refStride, ((c.width + 15) & ~15) + 96);
    EXPECT_EQ(cpi->valid, 1);
  }
  // More macroblocks than a frame header can count.
  EXPECT_EQ(ChangeEncoderSize(cpi, 8000, 64), -1);
  EXPECT_EQ(cpi->valid, 0);
  EXPECT_EQ(cpi->mbInfo, nullptr);
  EXPECT_EQ(cpi->tokens, nullptr);
  EXPECT_EQ(cpi->frames[0].y_buffer, nullptr);
  DeleteCPInstance(&cpi);
}

// A compressor instance just big enough to tokenise blocks.
struct Vp6Tokens : ::testing::Test {
  void SetUp() override {
    VPEInitLibrary();
    cpi = CreateCPInstance(1, 1);
    ASSERT_NE(cpi, nullptr);
    cpi->version = 8;
    ASSERT_EQ(ChangeEncoderSize(cpi, 16, 16), 0);
    VP6_BuildScanOrder(cpi, DefaultScanBands);
    ClearTokenStats(cpi);
  }
  void TearDown() override { DeleteCPInstance(&cpi); }
  std::vector<Token> Tokens() const { return {cpi->tokens, cpi->tokens + cpi->tokenCount}; }
  CompressorInstance* cpi = nullptr;
};

TEST_F(Vp6Tokens, AllZeroBlockIsDcZeroThenEndOfBlock) {
  int16_t block[64] = {};
  EXPECT_EQ(TokenizeFrag(cpi, block, 0, 0, 0), cpi->scanEndLimit[1]);
  const auto tokens = Tokens();
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].type, ZERO_TOKEN);
  EXPECT_EQ(tokens[1].type, DCT_EOB_TOKEN);
  EXPECT_EQ(cpi->stats.ac[0][0][0][DCT_EOB_TOKEN], 1u);
}

TEST_F(Vp6Tokens, LastCoefficientAtPosition63EndsWithoutEndOfBlock) {
  int16_t block[64] = {};
  block[0] = 3;
  block[cpi->scanOrder[63]] = -1;
  TokenizeFrag(cpi, block, 1, 1, 0);
  const auto tokens = Tokens();
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].type, 3);
  EXPECT_EQ(tokens[1].type, ZERO_TOKEN);
  EXPECT_EQ(tokens[1].extra, 61);  // a run of 62 zeros
  EXPECT_EQ(tokens[2].type, ONE_TOKEN);
  EXPECT_EQ(tokens[2].extra, 1);
  EXPECT_EQ(cpi->stats.runHistogram[0][62], 1u);
}

TEST(Vp6ValueTokens, CategoriesAndSigns) {
  FillValueTokens();
  struct Case {
    int value;
    int type;
    int extra;
  };
  const Case cases[] = {{0, 0, 0},   {1, 1, 0},   {-1, 1, 1},     {4, 4, 0},          {5, 5, 0},
                        {-6, 5, 3},  {10, 6, 6},  {18, 7, 14},    {34, 8, 30},        {66, 9, 62},
                        {67, 10, 0}, {-2048, 10, (1981 << 1) | 1}, {2046, 10, 1979 << 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(DctValueToken(c.value).type, c.type) << c.value;
    EXPECT_EQ(DctValueToken(c.value).extra, c.extra) << c.value;
  }
}

TEST(Vp6ConvertDistribution, EmptyCountsStayAtHalfAndSkewedCountsClamp) {
  uint32_t counts[12] = {};
  uint8_t p[11];
  uint32_t nodes[11][2];
  ConvertDistribution(counts, p, nodes);
  for (int n = 0; n < 11; ++n) EXPECT_EQ(p[n], 128);
  counts[DCT_EOB_TOKEN] = 1000;  // every token an end of block
  ConvertDistribution(counts, p, nodes);
  EXPECT_EQ(p[0], 254);
  EXPECT_EQ(p[1], 254);
  EXPECT_EQ(nodes[0][0], 1000u);
  EXPECT_EQ(nodes[0][1], 0u);
}

TEST(Vp6ShannonCost, EmptyChromaCostsDefaultAndAddsNothing) {
  VPEInitLibrary();
  CompressorInstance* cpi = CreateCPInstance(1, 1);
  ASSERT_NE(cpi, nullptr);
  cpi->stats.dc[0][1] = 10;  // only luma DC tokens, all ONE
  EXPECT_EQ(VP6_ShannonCost(cpi), (10u * VP6_ProbCost[254] >> 8) + 10u * ExtraBitLengths_VP6[1]);
  EXPECT_EQ(cpi->dcCost[0][1], 1u);  // C[254] >> 2 = 0, raised to 1
  for (int t = 0; t < 12; ++t) EXPECT_EQ(cpi->dcCost[1][t], 256u);
  EXPECT_EQ(cpi->runCost[1][5], 192u);
  DeleteCPInstance(&cpi);
}

TEST(Vp6Huffman, CodesArePrefixFreeAndFollowTheInsertionRule) {
  const std::vector<std::vector<uint32_t>> weightSets = {
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
      {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048},
      {0, 100, 0, 5, 0, 7, 3, 0, 0, 9, 0, 40},
  };
  for (const auto& w : weightSets) {
    uint32_t codes[12];
    uint8_t lengths[12];
    VP6_BuildHuffTree(w.data(), 12, codes, lengths);
    double kraft = 0;
    for (int s = 0; s < 12; ++s) {
      ASSERT_GE(lengths[s], 1);
      ASSERT_LE(lengths[s], 11);
      kraft += 1.0 / (1 << lengths[s]);
      for (int t = 0; t < 12; ++t) {
        if (s == t || lengths[t] < lengths[s]) continue;
        EXPECT_NE(codes[t] >> (lengths[t] - lengths[s]), codes[s]) << "prefix clash " << s << " " << t;
      }
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
  }
  // Doubling weights give a chain: the heaviest symbol gets one bit and the two lightest eleven.
  uint32_t codes[12];
  uint8_t lengths[12];
  VP6_BuildHuffTree(weightSets[1].data(), 12, codes, lengths);
  EXPECT_EQ(lengths[11], 1);
  EXPECT_EQ(lengths[0], 11);
  EXPECT_EQ(lengths[1], 11);
}

TEST(Vp6Huffman, EqualWeightsPutNewNodesBeforeEqualOnes) {
  // Four equal leaves: 3 and 2 (inserted last, so first) pair up, then 1 and 0, then the two pairs.
  const uint32_t w[4] = {5, 5, 5, 5};
  uint32_t codes[4];
  uint8_t lengths[4];
  VP6_BuildHuffTree(w, 4, codes, lengths);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(lengths[s], 2);
  EXPECT_EQ(codes[3], 2u);
  EXPECT_EQ(codes[2], 3u);
  EXPECT_EQ(codes[1], 0u);
  EXPECT_EQ(codes[0], 1u);
}

}  // namespace
}  // namespace vp6enc
