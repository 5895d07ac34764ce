#pragma once

#include <cstdint>

#include "core/ssmir/SsmirInstruction.h"

// Pixel formats of shader images.
constexpr uint32_t kShaderFormat8 = 0;      // 8-bit blue, green, red, alpha, premultiplied
constexpr uint32_t kShaderFormatWide = 1;   // four 16-bit elements 0-255, blue, green, red, alpha
constexpr uint32_t kShaderFormatFloat = 2;  // channel-count 32-bit floats

// One image a shader reads or writes. The caller's images must cover a Run: the output and every
// direct input rowWidth pixels in each of rowCount rows (walks are not bounds-checked); inputs
// sampled at coordinates are clamped to their own size.
struct ShaderInputDesc {
    uint16_t width;
    uint16_t height;
    uint32_t format;  // bits 0-3 pixel format, 4-7 channel count, 8-31 signed row stride in bytes
    uint8_t* pixels;  // null: not bound

    uint32_t PixelFormat() const { return format & 0xF; }
    int32_t Channels() const { return static_cast<int32_t>(format << 24) >> 28; }
    int32_t Stride() const { return static_cast<int32_t>(format) >> 8; }
    // Fills a descriptor, reporting values that do not fit their fields.
    static ShaderInputDesc Make(int32_t width, int32_t height, uint32_t pixelFormat, int32_t channels, int32_t stride,
                                uint8_t* pixels);
};

// Sampler flags.
constexpr uint32_t kSamplerCoordinates = 1;  // coordinates in use
constexpr uint32_t kSamplerDirect = 2;       // lines up 1:1 with the output, read directly
constexpr uint32_t kSamplerNoStep = 4;       // the walk stays on one pixel
constexpr uint32_t kSamplerWalked = 8;       // the walking pointer is read by direct samples

// The walking state of one input.
struct alignas(16) ShaderSampler {
    float xLanes[4];
    float yLanes[4];
    float rowStartX[4];
    float rowStartY[4];
    float dxdi, dydi, dxdj, dydj;
    float batchDx, batchDy;
    float offsetX, offsetY;
    uint8_t* pointer;
    int32_t step;
    int32_t rowSkip;
    uint32_t flags;
    // Lanes at the pixel centres of a row starting at (x, y), one pixel apart along x.
    void SetRow(float x, float y);
};

// The component of the k-th set bit of a mask counted from bit 3 (0 when there is none).
int SwizzleIndex(int k, int mask);

// Runs a translated program four pixels at a time; branching regions replay one lane at a time.
class ShaderInterpreter {
public:
    static constexpr int kMaxInstances = 17;

    // One instance, or 17 when multiThreaded's low byte is not zero. inputTable: 16 descriptors,
    // entry 0 the output (filled by the caller later), entry i + 1 the input with index i.
    static ShaderInterpreter* CreateInstances(const SsmirInstruction* program, const ShaderInputDesc* inputTable,
                                              uint32_t multiThreaded);
    // Instance i (0-15); for i > 0 after copying the master's samplers and descriptors into it.
    static ShaderInterpreter* GetInstance(ShaderInterpreter* master, uint32_t i);
    // Instance i (0-15) as it is, copying nothing: for painting threads, whose instances took the
    // master's state through GetInstance before painting started.
    static ShaderInterpreter* InstanceAt(ShaderInterpreter* master, uint32_t i);
    static void DestroyInstances(ShaderInterpreter* master);
    // rowCount rows of rowWidth pixels, lanes (1-4) pixels per batch; rowWidth a multiple of lanes.
    static void Run(ShaderInterpreter* instance, int32_t rowWidth, int32_t rowCount, int32_t lanes);

    virtual ~ShaderInterpreter();
    ShaderInterpreter(const ShaderInterpreter&) = delete;
    ShaderInterpreter& operator=(const ShaderInterpreter&) = delete;

    bool HasProgram() const { return m_program != nullptr; }
    // Lane values of a slot as bits, for tests and debugging.
    const uint32_t* Slot(uint32_t slot) const { return m_slots + 4 * slot; }

    ShaderSampler samplers[16];
    ShaderInputDesc inputs[16];
    int32_t* progressCounter = nullptr;  // incremented before each row, atomically
    uint8_t* cancelFlag = nullptr;       // non-zero stops a Run before its next row

protected:
    ShaderInterpreter(const SsmirInstruction* program, const ShaderInputDesc* inputTable, uint32_t* slots);
    virtual void OnHeader() {}
    virtual void BeginRun() {}
    virtual void EndRun() {}

private:
    struct BranchEntry {
        int32_t skip;
        int32_t resumeIndex;
    };
    bool Execute();
    void SetUpWalkers();
    void AdvanceBatch();
    void AdvanceRow();
    void Arithmetic(const SsmirInstruction& r);
    void SampleDirect(const SsmirInstruction& r);
    void SampleFiltered(const SsmirInstruction& r);
    void WriteOutput(const SsmirInstruction& r);
    void RecomputeSkip();

    int32_t m_rowWidth = 0;
    int32_t m_rowCount = 0;
    int32_t m_done = 0;
    int32_t m_firstLane = 0;
    int32_t m_endLane = 0;
    int32_t m_lanes = 0;
    SsmirInstruction* m_program = nullptr;
    uint32_t m_count = 0;
    void* m_block = nullptr;
    uint32_t m_slotBase = 0;
    uint32_t* m_slots;
    int32_t m_inputCount = 16;
    ShaderInterpreter* m_instances[kMaxInstances] = {};
    BranchEntry* m_branchStack = nullptr;
    int32_t m_branchCapacity = 0;
    int32_t m_branchDepth = 0;
    int32_t m_skip = 0;
    int32_t m_replayLane = 0;
};
