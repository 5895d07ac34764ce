// The working record of one encoder instance, read and written by every stage of the encoder,
// with its creation, its frame-size dependent buffers and the one-time library set-up.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vp6enc/boolcoder.h"
#include "vp6enc/passstore.h"
#include "vp6enc/yv12buffer.h"
#include "vp6enc/yv12source.h"

namespace vp6enc {

enum MacroBlockMode : uint8_t {
  ModeInterZeroLast = 0,
  ModeIntra = 1,
  ModeInterNewLast = 2,
  ModeInterNearestLast = 3,
  ModeInterNearLast = 4,
  ModeInterZeroGolden = 5,
  ModeInterNewGolden = 6,
  ModeInterFourMv = 7,
  ModeInterNearestGolden = 8,
  ModeInterNearGolden = 9,
};

constexpr int kNoReferenceKind = 4;
constexpr uint32_t kNoLimit = 268435456;

struct Quantizer {
  int32_t dcMultiplier;
  int32_t acMultiplier;
  int32_t dcRounding;
  int32_t lumaAcRounding;
  int32_t chromaDcRounding;
  int32_t chromaAcRounding;
  int32_t dcZeroBin;
  int32_t acZeroBin;
  int32_t zeroRunExtra[64];
  int32_t zeroRunZeroBin[64];
  int32_t smallestZeroBin;  // of zeroRunZeroBin: below it every AC coefficient quantises to 0
  int16_t rounding16[8];
  int16_t multiplier16[8];
  int16_t dequant[64];
  int32_t q;
  int32_t builtQ;
};

struct BlockContext {
  uint8_t nonzero;
  uint8_t kind;
  int16_t dc;
};

struct MotionVector {
  int16_t x;
  int16_t y;
};

inline uint32_t PackVector(MotionVector v) {
  return static_cast<uint16_t>(v.x) | (static_cast<uint32_t>(static_cast<uint16_t>(v.y)) << 16);
}

struct BlockInfo {
  const int16_t* dequant;  // [0] DC factor, [1] AC factor
  int16_t* quantized;      // 64, zig-zag order
  int16_t* reconResidual;  // 64, raster order
  int16_t* dct;            // 64, raster order
  int16_t* residual;       // 64
  BlockContext* above;
  BlockContext* left;
  int16_t* lastDc;  // [kind]
  int32_t refOffset;
  int32_t refStride;
  int32_t srcOffset;
  int32_t srcStride;
  MotionVector mv;
  int32_t fractionMask;
  int32_t shift;
};

// Five words per grid macroblock: word 0 mode (bits 1-4) and vector (5-12 x, 13-20 y);
// words 1-4 per luma block: mode (0-3), x (4-11), y (12-19).
struct MacroBlockInfo {
  uint32_t word[5];
};

// Four bytes, since a frame holds up to 65 per block.
struct Token {
  uint8_t type;
  uint8_t dcContext;  // DC tokens: above + left nonzero flags of the neighbours (0..2)
  uint16_t extra;     // category offset and sign, or the run length
};

enum TokenType { ZERO_TOKEN = 0, ONE_TOKEN = 1, DCT_EOB_TOKEN = 11 };

struct CoeffProbs {
  uint8_t dc[2][11];
  uint8_t ac[2][3][6][11];
  uint8_t dcContext[2][3][5];
  uint8_t zeroRun[2][14];
  uint8_t scanBands[64];       // as last sent
  uint8_t predictedBands[64];  // for this frame
  uint8_t savedDc[2][11];
  uint8_t savedAc[2][3][6][11];
};

struct TokenStats {
  uint32_t dc[2][12];
  uint32_t ac[2][3][8][16];
  uint32_t runHistogram[2][64];
  uint32_t runTotals[2];
  uint32_t huffDc[2][12];
  uint32_t huffAc[2][3][8][16];
  uint16_t zeroCounts[64];
};

struct HuffTable {
  uint32_t code[12];
  uint8_t length[12];
};

struct HuffmanTables {
  HuffTable dc[2];
  HuffTable ac[3][2][4];
  HuffTable zeroRun[2];  // 9 symbols
};

struct ModeModel {
  uint8_t R[3][10];
  uint8_t D[3][10];
  uint8_t repeatProb[3][10];
  uint8_t treeProbs[3][10][9];
};

struct MvModel {
  uint8_t sign[2];
  uint8_t isShort[2];
  uint8_t shortTree[2][7];
  uint8_t longBits[2][8];
  // Candidates and node counts per node (short form, sign, tree 0..6, long 0..7).
  uint8_t candidate[2][17];
  uint32_t nodeCounts[2][17][2];
};

struct NearVectors {
  MotionVector nearest[3];
  MotionVector nearVec[3];
  int32_t nearestIndex[3];
  int32_t modeContext;
};

// What coding a macroblock's mode needs of its neighbours' vectors (prediction vectors of the last
// and the golden frame, the mode context), kept from the mode decision's neighbour search.
struct ModeNeighbours {
  MotionVector prediction[2];
  int32_t modeContext;
};

struct TwoPassRecord {
  double motion;
  double varX;
  double varY;
  double percentGolden;
  double spare;
  double percentMotion;
  double percentNewMotion;
  int32_t quantiser;
  double inter;
  double intra;
  double bitsPerMb;
  double sqBitsPerMb;
  double weight;
  int32_t golden;
  int32_t key;
  int32_t count;
  int32_t frame;
};

struct PreProcState {
  uint8_t* history;
  int32_t* reciprocal;
  int32_t frameCounter;
  int32_t bytes;
};

struct CompressorInstance;
constexpr int kSearchSteps = 5;
using FullPelSearchFunction = uint32_t (*)(CompressorInstance* cpi, int mode, int block,
                                           const YV12_BUFFER_CONFIG* reference, MotionVector* v, int size);
using FractionalStepFunction = uint32_t (*)(CompressorInstance* cpi, int mode, int block,
                                            const YV12_BUFFER_CONFIG* reference, MotionVector* v, int size,
                                            uint32_t cost, int shift);
using PredictFilteredBlockFunction = void (*)(const CompressorInstance* cpi, const BlockInfo* block, int blockIndex,
                                             const YV12_BUFFER_CONFIG* reference, int16_t* out);
using MbInterErrorFunction = uint32_t (*)(const CompressorInstance* cpi, const YV12_BUFFER_CONFIG* reference,
                                          MotionVector v, uint32_t* perBlock);

struct CompressorInstance {
  // Identity.
  int32_t index;
  int32_t streamCount;
  int32_t instanceLimit;
  int32_t bandsPerStream;
  // Bands of the banded layout. The stream's instance decides the modes band by band (band tops
  // without neighbours, a fresh previous mode per band); its complete passes run one instance per
  // band (EncodeFrameMbsM), its other passes quantise the AC coefficients before the DC is
  // predicted on the stream's instance, to the same frames.
  int32_t decisionBands;
  int32_t multiInstance;
  int32_t instanceCount;
  CompressorInstance* nextStream;
  int32_t valid;  // frame buffers in place

  // Bitstream.
  uint8_t version;
  uint8_t profile;
  uint8_t frameType;  // 0 key, 1 inter
  Quantizer* quantizer;

  // Geometry of the coded picture.
  int32_t width;   // coded (multiple of 16)
  int32_t height;
  int32_t internalWidth;  // before rounding
  int32_t internalHeight;
  int32_t mbRows;
  int32_t mbCols;
  int32_t gridRows;
  int32_t gridCols;
  int32_t blockCols;
  int32_t blockRows;
  int32_t lumaBlocks;
  int32_t totalBlocks;
  int32_t macroBlocks;
  int32_t nearOffsets[12];
  uint32_t lastFrameSize;  // (width << 16) | height of the last source frame seen

  // Reference frames.
  YV12_BUFFER_CONFIG frames[3];
  YV12_BUFFER_CONFIG* lastFrame;
  YV12_BUFFER_CONFIG* goldenFrame;
  YV12_BUFFER_CONFIG* newFrame;

  // Block records and contexts.
  BlockInfo blocks[6];
  int16_t* workArea;  // 6 x 64 x 3 values: dct, residual, reconstructed residual
  int16_t quantizedArea[6][64];
  BlockContext* aboveY;
  BlockContext* aboveU;
  BlockContext* aboveV;
  BlockContext left[4];
  int16_t lastDc[3][3];
  int32_t idctClass[6];
  int16_t prediction[6][64];  // motion-compensated predictions of the current macroblock
  int32_t predictionValid;    // bit b: prediction[b] holds block b's prediction
  // Later coding passes of a frame start from what the first one kept (off: every pass codes
  // everything again, the stream being the same).
  int32_t reusePasses;
  PassStore passStore;
  // A banded stream's complete passes run on one instance per band (off: the stream's instance
  // codes every band itself, the stream being the same).
  int32_t multiInstanceLoop;

  // Macroblock grid.
  MacroBlockInfo* mbInfo;
  uint8_t* mbModes;
  MotionVector* mbVectors;
  ModeNeighbours* modeNeighbours;  // per macroblock of the grid
  int32_t modeNeighboursKept;      // set when every macroblock's entry matches mbModes and mbVectors

  // Scan order.
  uint8_t scanOrder[64];
  uint8_t scanPosition[64];  // inverse of scanOrder
  uint8_t scanEndLimit[64];
  uint8_t frameScanBands[64];

  // Entropy model and statistics.
  CoeffProbs probs;
  TokenStats stats;
  Token* tokens;
  int32_t tokenCapacity;
  int32_t tokenCount;
  int32_t dcRunStart[2];   // opening token of the open DC zero run, or -1
  int32_t dcRunLength[2];
  int32_t eobRunStart[2];
  int32_t eobRunLength[2];
  HuffmanTables* huffman;
  ModeModel modes;
  MvModel mv;
  uint32_t modeSame[3][10];   // A: repeats of the previous mode
  uint32_t modeOther[3][10];  // B
  uint32_t mvHistogram[2][511];
  uint32_t dcCost[2][12];
  uint32_t acCost[3][2][6][12];
  uint32_t runCost[2][64];
  uint32_t modeCostSame[10];
  uint32_t modeCostOther[10];
  uint32_t mvCost[2][511];

  // Partition writers and output.
  RawBitWriter headerWriter;
  RawBitWriter huffWriter;
  BoolCoder bc;
  BoolCoder bc2;
  uint8_t* partition2;
  int32_t partition2Capacity;
  uint8_t* output;  // the packed frame, before it goes to the caller
  int32_t outputCapacity;
  uint8_t* destination;  // where the caller wants the frame (from setOutPutOffset)
  int64_t destinationCapacity;
  // The last frame was coded but did not fit the caller's room, so nothing was delivered.
  int32_t frameUndelivered;
  uint32_t frameBits;
  int32_t frameBytes;

  // Per-frame header settings.
  int32_t twoPartitions;
  int32_t useHuffman;
  int32_t loopFilterMode;
  int32_t filterMode;
  int32_t varianceThreshold;
  int32_t vectorLengthCode;
  int32_t filterSelection;
  int32_t lastFilterMode;
  int32_t lastVarianceThreshold;
  int32_t lastVectorLengthCode;
  int32_t lastFilterSelection;
  int32_t scalingMode;
  int32_t hScale, hRatio, vScale, vRatio;
  int32_t forcedInternalSize;
  int32_t forcedHScale, forcedHRatio, forcedVScale, forcedVRatio;
  int32_t resampleStep;
  int32_t previousResampleStep;

  // Settings and budgets.
  int32_t targetBitsPerSecond;
  int32_t configuredTarget;  // before the second pass shares the budget
  int32_t frameRate;
  int32_t keyFrameTarget;
  int32_t keyFrameTargetBase;  // the configured key-frame data target in bits
  int32_t keyFrameFrequency;
  int32_t baseQ;
  int32_t lowestQ;
  int32_t highestQ;
  int32_t fixedQ;
  int32_t quickCompress;
  int32_t speed;
  int32_t noiseSensitivity;
  int32_t autoKeyFrameEnabled;
  int32_t autoKeyFrameThreshold;
  int32_t minimumDistanceToKeyFrame;
  int32_t forceKeyFrameEvery;
  int32_t allowResampling;
  int32_t allowDrop;
  int32_t bufferModel;
  int32_t bestAllowedQ;
  int32_t underShootPct;
  int32_t maxAllowedDatarate;
  int32_t maximumBufferSize;
  int32_t endUsage;
  int32_t errorResilient;
  int32_t noAutoGolden;
  int32_t passSelect;
  int32_t passState;
  int32_t sectionVbr;
  int32_t twoPassBias;
  int32_t twoPassMaxSection;
  int32_t twoPassMinSection;
  int32_t varyLowestQ;
  int32_t sharpnessAlpha;
  int32_t sharpnessThreshold;
  int32_t mode;

  // Rate control.
  double interCorrection;
  double keyCorrection;
  double goldenCorrection;
  uint32_t frameError;
  uint32_t intraError;
  uint32_t previousFrameError;
  uint32_t previousIntraError;
  int32_t frameTarget;
  int32_t averageFrameBits;
  int32_t interFrameBits;
  int64_t bufferLevel;
  int64_t secondBufferLevel;
  int64_t keyFrameBufferLevel;
  int64_t startingLevel;
  int64_t optimalLevel;
  int64_t maximumLevel;
  int64_t dropMark;
  int64_t resampleDownMark;
  int64_t resampleUpMark;
  int32_t dropFlag;
  int32_t dropRun;
  int32_t allowedDropRun;
  int32_t longestDropRun;
  int32_t smoothedQ;
  int32_t averageQ;
  int64_t averageQSum;
  int32_t averagedFrames;
  uint32_t keyHistorySize[5];
  uint32_t keyHistoryGap[5];
  int32_t keyFrameCount;
  uint64_t keyFrameByteSum;
  int32_t framesCoded;
  uint32_t lastKeyFrameBits;
  int32_t goldenPeriod;
  int32_t goldenCountdown;
  int32_t goldenBoost;
  int32_t smoothedGoldenUsage;
  int32_t goldenQ;
  int32_t meanVectorLength;
  int32_t motionMeasure;
  int32_t motionVarX;
  int32_t motionVarY;
  int32_t percentMotion;
  int32_t percentNewMotion;
  double frameRateEstimate;
  int32_t roundedFrameRate;
  uint64_t lastTimeStamp;
  int32_t skipLevel;
  int32_t skipCountdown;
  uint64_t totalBytes;
  int32_t keyFrameBoost;

  // Frame control.
  int32_t firstFrame;
  int32_t keyFrameRequest;
  int32_t RecoveryFrame;
  int32_t goldenRefresh;
  int32_t goldenUpdated;
  int32_t framesSinceKey;
  int32_t similarity;
  int32_t periodicKey;
  int32_t widePicture;

  // Mode decision.
  int32_t epb;
  int32_t mvEpb;
  int32_t newVectorShare;  // tenths
  int32_t rdOn;
  uint32_t newVectorThreshold;
  uint32_t goldenNewVectorThreshold;
  uint32_t exhaustiveThreshold;
  uint32_t blockExhaustiveThreshold;
  uint32_t blockSearchThreshold;
  uint32_t intraThreshold;
  uint32_t fourModeImprovement;
  int32_t speedLevel;
  int32_t searchBucket;
  uint32_t errorHistogram[128];
  uint32_t interScoreSum;
  uint32_t intraScoreSum;
  uint32_t motionIntraSum;
  uint32_t motionInterSum;
  int32_t intraLikeCount;
  uint32_t modeBitEstimate;  // 1/64 bit
  int32_t interMbs;
  int32_t newVectorMbs;
  int32_t previousInterMbs;
  int32_t previousNewVectorMbs;
  int64_t vectorMoments[7];  // count, sum|x|, sum|y|, sum x, sum y, sum x^2, sum y^2
  uint32_t modeCounts[10];
  int32_t previousMode;
  NearVectors nearVectors;
  // The frame's searches and macroblock error (chosen per frame by the speed settings).
  FullPelSearchFunction fullPelSearch;
  FractionalStepFunction halfPelStep;
  FractionalStepFunction quarterPelStep;
  MbInterErrorFunction mbInterError;
  PredictFilteredBlockFunction predictFilteredBlock;
  int32_t macroBlockMode;  // of the macroblock being encoded or reconstructed
  int32_t stepSearchOffsets[kSearchSteps][8];  // candidate offsets in the reference, per step size
  int32_t diamondSearchOffsets[kSearchSteps][4];
  int32_t lastCodedMode;  // mode coder's last mode
  int32_t frozenNeighbours;  // mode decision at a band top: the neighbour search is not rerun

  // Source handling.
  SourceImage source;
  SourceImage internal;
  uint8_t* sourceBuffer;
  uint8_t* secondSourceBuffer;
  PreProcState preproc;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t previousPreprocBytes;

  // Two passes.
  FILE* statsFile;
  FILE* summaryFile;
  TwoPassRecord accumulator;
  double bitBudgetLeft;
  double framesLeft;
  double remainingInter;
  int32_t sectionCountdown;
  int32_t periodicFlag;
  int32_t pendingPeriodic;
  int32_t initialPass2Q;
  int32_t savedBaseQ;

  // Timing (always zero with the constant time stamp).
  uint32_t smoothedLoopTime;
  uint32_t smoothedPackTime;
  uint32_t smoothedPickTime;
  int32_t clockFactor;
};

CompressorInstance* CreateCPInstance(int streams, int bands);
void DeleteCPInstance(CompressorInstance** slot);
// Releases every frame-size dependent buffer of the instance.
void ReleaseFrameBuffers(CompressorInstance* instance);
// Per-instance buffers: the block work area (1, or 0 when it could not be made) and the Huffman
// tables (0, or -1).
int VP6_AllocateTmpBuffers(CompressorInstance* instance);
void VP6_DeleteTmpBuffers(CompressorInstance* instance);
int VP6_AllocateHuffman(CompressorInstance* instance);
void VP6_DeleteHuffman(CompressorInstance* instance);
// The geometry of a coded size and the buffers the bitstream side shares (contexts, mode and
// vector maps, reference frames, block records); 0, or -1 with nothing kept.
int VP6_InitFrameDetails(CompressorInstance* instance, int width, int height);
// Each gives 1, or 0 with what it allocated released.
int VP6_AllocateFragmentInfo(CompressorInstance* instance);
void VP6_DeleteFragmentInfo(CompressorInstance* instance);
int VP6_AllocateFrameInfo(CompressorInstance* instance);
void VP6_DeleteFrameInfo(CompressorInstance* instance);
void VP6_InitMBI(CompressorInstance* instance);
// The encoder's own frame-size buffers: decisions, tokens and output; the source buffers.
int EAllocateFragmentInfo(CompressorInstance* instance);
void EDeleteFragmentInfo(CompressorInstance* instance);
int EAllocateFrameInfo(CompressorInstance* instance);
void EDeleteFrameInfo(CompressorInstance* instance);
void VP6_BuildScanOrder(CompressorInstance* instance, const uint8_t* bands);
void VP6_ResetAboveContext(CompressorInstance* instance);
void VP6_ResetLeftContext(CompressorInstance* instance);
void VPEInitLibrary();
void VPEDeInitLibrary();
// The library's own half of the set-up: the frame scaler's table and the noise filter.
void VP6C_VPInitLibrary();
void VP6C_VPDeInitLibrary();
// The CPU clock factor the instances start with.
int32_t ON2_GetProcessorFreq();

Quantizer* VP6_CreateQuantizer();
void VP6_DeleteQuantizer(Quantizer** quantizer);

}  // namespace vp6enc
