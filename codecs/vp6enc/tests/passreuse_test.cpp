// Later coding passes of a frame start from what its first pass kept (transforms, predictions,
// coefficients). The frames and reconstructions must be those of an encoder that codes every
// pass from scratch, also where what was kept goes stale: a new quantiser index with another
// loop-filter limit, a new scan order, key frames, golden refreshes, scene cuts and size changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/mbloop.h"
#include "vp6enc/modecoding.h"
#include "vp6testing.h"

namespace vp6test {
namespace {

using vp6enc::MakeFourcc;
using vp6enc::PassKind;

const uint32_t kVP60 = MakeFourcc('V', 'P', '6', '0');
const uint32_t kVP61 = MakeFourcc('V', 'P', '6', '1');
const uint32_t kVP62 = MakeFourcc('V', 'P', '6', '2');

struct ReuseCase {
  const char* name;
  uint32_t variant;
  int width;
  int height;
  int frames;
  int kbps;
  int quickCompress;
  int optimalBufferLevel = 5;
  int errorResilient = 0;
  int forceKeyAt = -1;
  int resizeAt = -1;  // the internal-size message before this frame
  Pattern pattern = Pattern::kTestCard;
};

// Test card with a cut (inverted picture) in the middle, so rate control recodes, the golden
// frame is refreshed and a scene change comes.
std::vector<uint8_t> Picture(const ReuseCase& c, int frame) {
  Planes p = MakePicture(c.pattern, c.width, c.height, frame);
  if (frame == c.frames / 2) {
    for (uint8_t& v : p.y) v = static_cast<uint8_t>(255 - v);
  }
  return PackI420(p);
}

struct PassRun {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<Planes> recons;
  int passes[4] = {};
};

// Codes one picture and keeps the frame, the reconstruction and the frame's passes.
void CodeInto(DriverEncoder* encoder, const std::vector<uint8_t>& picture, bool forceKey, PassRun* run) {
  EncodedFrame frame;
  EXPECT_EQ(encoder->Encode(picture, &frame, forceKey), 0);
  run->frames.push_back(frame.bytes);
  run->recons.push_back(encoder->Reconstruction());
  const vp6enc::PassStore& store = encoder->instance()->mainEncoder->passStore;
  for (int k = 0; k < 4; ++k) run->passes[k] += store.passesByKind[k];
}

void SetReuse(DriverEncoder* encoder, bool on) {
  vp6enc::CompressorInstance* cpi = encoder->instance()->mainEncoder;
  for (int j = 0; j < cpi->instanceCount; ++j) cpi[j].reusePasses = on;
}

// Called after each frame with the encoder.
using FrameCheck = std::function<void(DriverEncoder*)>;

PassRun Encode(const ReuseCase& c, bool reuse, const FrameCheck& check = {}) {
  PassRun run;
  DriverEncoder encoder(c.variant, c.width, c.height);
  EXPECT_TRUE(encoder.ok());
  EXPECT_EQ(encoder.Configure([&](auto set) {
    set(20, c.kbps);
    set(92, c.quickCompress);
    set(112, c.optimalBufferLevel);
    set(132, c.errorResilient);
  }),
            1768);
  SetReuse(&encoder, reuse);
  for (int i = 0; i < c.frames; ++i) {
    if (i == c.resizeAt) {
      const char text[] = "1 2 1 2";
      EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, vp6drv::kSetInternalSize, reinterpret_cast<intptr_t>(text), 0),
                0);
    }
    CodeInto(&encoder, Picture(c, i), i == c.forceKeyAt, &run);
    if (check) check(&encoder);
  }
  return run;
}

void ExpectSameFrames(const PassRun& complete, const PassRun& reused) {
  ASSERT_EQ(reused.frames.size(), complete.frames.size());
  for (size_t i = 0; i < complete.frames.size(); ++i) {
    ASSERT_TRUE(reused.frames[i] == complete.frames[i]) << "frame " << i;
    ASSERT_TRUE(reused.recons[i].y == complete.recons[i].y && reused.recons[i].u == complete.recons[i].u &&
                reused.recons[i].v == complete.recons[i].v)
        << "reconstruction " << i;
  }
}

class Vp6PassReuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(Vp6PassReuse, FramesEqualThoseOfCompletePasses) {
  const ReuseCase& c = GetParam();
  const PassRun complete = Encode(c, false);
  const PassRun reused = Encode(c, true);
  ExpectSameFrames(complete, reused);
  // Without reuse every pass is complete; with it the later passes must really start from the
  // store, or this case proves nothing.
  EXPECT_EQ(complete.passes[static_cast<int>(PassKind::kRequantise)], 0);
  EXPECT_GT(reused.passes[static_cast<int>(PassKind::kRequantise)] +
                reused.passes[static_cast<int>(PassKind::kRetokenise)],
            0);
}

// The packer codes each macroblock's mode from the neighbour search the mode decision kept. Where
// the encoder says the kept searches hold, each must be what a search over the coded modes finds:
// across recodes, key frames, scene cuts, size changes and the decision's band tops. Returns the
// number of inter frames that were checked.
int CheckKeptNeighbours(DriverEncoder* encoder) {
  vp6enc::CompressorInstance* cpi = encoder->instance()->mainEncoder;
  int checked = 0;
  for (int j = 0; j < cpi->instanceCount; ++j) {
    vp6enc::CompressorInstance* instance = &cpi[j];
    if (!instance->valid || !instance->modeNeighboursKept) continue;
    EXPECT_EQ(instance->frameType, 1);
    ++checked;
    for (int row = 3; row < instance->mbRows + 3; ++row) {
      for (int col = 3; col < instance->mbCols + 3; ++col) {
        vp6enc::NearVectors nv;
        vp6enc::FindNearVectors(instance, row, col, &nv);
        const vp6enc::ModeNeighbours& kept = instance->modeNeighbours[row * instance->gridCols + col];
        const vp6enc::MotionVector last = vp6enc::PredictionVector(nv, 1);
        const vp6enc::MotionVector golden = vp6enc::PredictionVector(nv, 2);
        const bool same = kept.modeContext == nv.modeContext && kept.prediction[0].x == last.x &&
                          kept.prediction[0].y == last.y && kept.prediction[1].x == golden.x &&
                          kept.prediction[1].y == golden.y;
        if (!same) {
          ADD_FAILURE() << "instance " << j << " at " << row << "," << col;
          return checked;
        }
      }
    }
  }
  return checked;
}

TEST_P(Vp6PassReuse, KeptNeighbourSearchesMatchTheCodedModes) {
  int checked = 0;
  Encode(GetParam(), true, [&](DriverEncoder* encoder) { checked += CheckKeptNeighbours(encoder); });
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Vp6PassReuse,
    ::testing::Values(
        // Recodes across quantiser indexes with loop-filtered predictions (advanced profiles).
        ReuseCase{"v8_low_rate", kVP62, 176, 144, 12, 120, 1},
        ReuseCase{"v8_high_rate", kVP62, 176, 144, 12, 2000, 1},
        ReuseCase{"v6_low_rate_key_frame", kVP61, 176, 144, 12, 150, 1, 5, 0, 4},
        ReuseCase{"v6_high_rate_resilient", kVP61, 176, 144, 10, 2000, 1, 5, 1},
        // Wide pictures add the scan-order pass, which only re-tokenises.
        ReuseCase{"v8_wide_scan_pass", kVP62, 496, 96, 10, 200, 1},
        ReuseCase{"v8_wide_rate_distortion", kVP62, 496, 96, 8, 300, 0},
        ReuseCase{"simple_wide_huffman", kVP60, 496, 96, 8, 4000, 3},
        // The time-budgeted class recodes only without the buffer model.
        ReuseCase{"v8_budgeted_without_buffer", kVP62, 176, 144, 10, 200, 2, 0, 0, -1, -1, Pattern::kNoise},
        // A size change in the middle: the store follows the new size (a rate low enough that the
        // frames after it are recoded).
        ReuseCase{"v8_internal_size_change", kVP62, 176, 144, 10, 120, 1, 5, 0, -1, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// The banded layout quantises the AC coefficients before the DC is predicted; a stored
// transform must keep its unpredicted DC for that.
PassRun EncodeBanded(bool reuse, const FrameCheck& check = {}) {
  PassRun run;
  constexpr int kWidth = 64, kHeight = 128;
  DriverEncoder encoder(kVP62, kWidth, kHeight);
  EXPECT_TRUE(encoder.ok());
  EXPECT_EQ(encoder.BeginBanded(4, 100000), 0);
  EXPECT_EQ(encoder.instance()->mainEncoder->decisionBands, 4);
  SetReuse(&encoder, reuse);
  for (int i = 0; i < 8; ++i) {
    CodeInto(&encoder, PackI420(MakePicture(Pattern::kNoise, kWidth, kHeight, i)), false, &run);
    if (check) check(&encoder);
  }
  return run;
}

TEST(Vp6PassReuse, BandedLayoutFramesEqualThoseOfCompletePasses) {
  const PassRun complete = EncodeBanded(false);
  int checked = 0;
  const PassRun reused = EncodeBanded(true, [&](DriverEncoder* encoder) { checked += CheckKeptNeighbours(encoder); });
  EXPECT_GT(checked, 0);
  ExpectSameFrames(complete, reused);
  EXPECT_GT(reused.passes[static_cast<int>(PassKind::kRequantise)], 0);
}

// A banded stream's complete passes run one instance per band: each codes its rows' transforms
// and AC values, the stream's instance the DCs and tokens across band edges, each band then
// reconstructs its rows. The frames and reconstructions must be those of the stream's instance
// coding every band itself: even bands, a remainder for the last band, more bands than rows
// (bands without rows), a wide picture with its scan-order pass, key frames and recodes.
struct BandCase {
  const char* name;
  uint32_t variant;
  int instanceLimit;
  int width;
  int height;
  int bitsPerSecond;
};

PassRun EncodeBandInstances(const BandCase& c, bool multiInstance) {
  PassRun run;
  DriverEncoder encoder(c.variant, c.width, c.height);
  EXPECT_TRUE(encoder.ok());
  EXPECT_EQ(encoder.BeginBanded(c.instanceLimit, c.bitsPerSecond), 0);
  vp6enc::CompressorInstance* cpi = encoder.instance()->mainEncoder;
  EXPECT_GT(cpi->decisionBands, 1);
  SetReuse(&encoder, false);
  for (int j = 0; j < cpi->instanceCount; ++j) cpi[j].multiInstanceLoop = multiInstance;
  for (int i = 0; i < 8; ++i) {
    CodeInto(&encoder, PackI420(MakePicture(Pattern::kNoise, c.width, c.height, i)), i == 5, &run);
  }
  return run;
}

TEST(Vp6PassReuse, BandInstancesCodeTheFramesOfOneInstance) {
  const BandCase cases[] = {
      {"four_even_bands", kVP62, 4, 64, 128, 100000},
      {"remainder_to_the_last_band", kVP61, 3, 64, 112, 150000},
      {"more_bands_than_rows", kVP62, 12, 48, 48, 60000},
      {"wide_scan_order_pass", kVP62, 4, 496, 96, 200000},
      {"simple_profile", kVP60, 4, 64, 96, 300000},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PassRun one = EncodeBandInstances(c, false);
    const PassRun bands = EncodeBandInstances(c, true);
    ExpectSameFrames(one, bands);
    EXPECT_GT(bands.passes[static_cast<int>(PassKind::kComplete)], 8);
  }
}

// The time-budgeted class with the buffer model codes each frame once, completely.
TEST(Vp6PassReuse, BudgetedClassCodesOnePassPerFrame) {
  const ReuseCase c{"budgeted", kVP62, 176, 144, 6, 150, 2};
  const PassRun run = Encode(c, true);
  EXPECT_EQ(run.passes[static_cast<int>(PassKind::kComplete)], c.frames);
  EXPECT_EQ(run.passes[static_cast<int>(PassKind::kTransform)], 0);
  EXPECT_EQ(run.passes[static_cast<int>(PassKind::kRequantise)], 0);
}

// Profile 0 codes large frames with Huffman tables. A stream of the time-budgeted class with the
// buffer model keeps no estimate, so it never does; the same frames in class 1 do.
TEST(Vp6PassReuse, OnlyRegulatedSimpleProfileFramesTurnToHuffmanCoding) {
  const struct {
    int quickCompress;
    bool huffman;
  } cases[] = {{2, false}, {1, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.quickCompress);
    const ReuseCase c{"noise", kVP60, 640, 480, 3, 20000, k.quickCompress, 5, 0, -1, -1, Pattern::kNoise};
    bool sawHuffman = false;
    Encode(c, true, [&](DriverEncoder* encoder) { sawHuffman |= encoder->instance()->mainEncoder->useHuffman != 0; });
    EXPECT_EQ(sawHuffman, k.huffman);
  }
}

}  // namespace
}  // namespace vp6test
