#include "core/ssmir/ShaderInterpreter.h"

#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/ssmir/AlignedAlloc.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kAssertPath = "core/ssmir";
constexpr int kLineSwizzleK = 42;
constexpr int kLineSwizzleMask = 43;
constexpr int kLineWidth = 183;
constexpr int kLineHeight = 184;
constexpr int kLineStride = 185;
constexpr int kLineChannels = 187;
constexpr int kLineInstanceIndex = 291;
constexpr int kLineWideBilinear = 1855;
constexpr int kLineOutput8Channels = 2152;
constexpr int kLineOutputWideChannels = 2227;
constexpr const char* kAlignPath = "platform/osx/OSXssmir";
constexpr int kLineSamplerAlign = 56;

constexpr float kByteScale = 0.003921569f;
constexpr float kWeightScale = 0.00390625f;
constexpr float kLn2 = 0.6931472f;

[[noreturn]] void TooLarge() {
    std::fputs("Implementation limit exceeded: attempting to allocate too-large object\n", stderr);
    std::abort();
}

float F(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t U(float f) { return std::bit_cast<uint32_t>(f); }
int32_t I(uint32_t bits) { return static_cast<int32_t>(bits); }

// Nearest integer, ties to even; NaN and values outside 32 bits give the smallest integer.
int32_t RoundToInt(float v) {
    float r = std::nearbyint(v);
    if (!(r >= -2147483648.0f && r < 2147483648.0f)) return INT_MIN;
    return static_cast<int32_t>(r);
}

// The script number power: a NaN exponent, and 1 or -1 to an infinite power, give NaN.
double PowInternal(double x, double y) {
    if (std::isnan(y)) return NAN;
    if (std::isinf(y) && std::fabs(x) == 1.0) return NAN;
    return std::pow(x, y);
}

uint32_t Lerp(uint32_t p, uint32_t q, uint32_t w) {
    constexpr uint32_t m = 0x00FF00FF;
    return (p & m) + ((((q & m) - (p & m)) * w) >> 8);
}

bool OperandsFit(const SsmirInstruction& r, uint32_t slots) {
    auto fits = [&](uint32_t s) { return s < slots; };
    auto fits4 = [&](uint32_t s) { return s < slots && slots - s >= 4; };
    switch (static_cast<SsmirOp>(r.op)) {
    case SsmirOp::Header:
    case SsmirOp::Advance:
    case SsmirOp::Else:
    case SsmirOp::EndIf: return true;
    case SsmirOp::Const:
    case SsmirOp::OutCoordX:
    case SsmirOp::OutCoordY:
    case SsmirOp::If: return fits(r.a);
    case SsmirOp::Sample: return fits4(r.a) && fits(r.b) && fits(r.c);
    case SsmirOp::WriteOutput: return fits4(r.a);
    case SsmirOp::Select: return fits(r.a) && fits(r.b) && fits(r.c) && fits(r.d);
    default: return fits(r.a) && fits(r.b) && fits(r.c);
    }
}

}  // namespace

ShaderInputDesc ShaderInputDesc::Make(int32_t width, int32_t height, uint32_t pixelFormat, int32_t channels,
                                      int32_t stride, uint8_t* pixels) {
    if (width < 0 || width > 65535) ReportAssertFailure(kAssertPath, kLineWidth);
    if (height < 0 || height > 65535) ReportAssertFailure(kAssertPath, kLineHeight);
    if (stride < -(1 << 23) || stride >= (1 << 23)) ReportAssertFailure(kAssertPath, kLineStride);
    if (channels < 0 || channels > 15) ReportAssertFailure(kAssertPath, kLineChannels);
    ShaderInputDesc d;
    d.width = static_cast<uint16_t>(width);
    d.height = static_cast<uint16_t>(height);
    d.format = (pixelFormat & 0xF) | (static_cast<uint32_t>(channels) & 0xF) << 4 | static_cast<uint32_t>(stride) << 8;
    d.pixels = pixels;
    return d;
}

void ShaderSampler::SetRow(float x, float y) {
    for (int k = 0; k < 4; ++k) {
        xLanes[k] = rowStartX[k] = x + 0.5f + static_cast<float>(k) * dxdi;
        yLanes[k] = rowStartY[k] = y + 0.5f + static_cast<float>(k) * dydi;
    }
}

int SwizzleIndex(int k, int mask) {
    if (k > 3) ReportAssertFailure(kAssertPath, kLineSwizzleK);
    if (mask > 15) ReportAssertFailure(kAssertPath, kLineSwizzleMask);
    int seen = 0;
    for (int c = 0; c < 4; ++c) {
        if (mask & (8 >> c)) {
            if (seen == k) return c;
            ++seen;
        }
    }
    return 0;
}

ShaderInterpreter::ShaderInterpreter(const SsmirInstruction* program, const ShaderInputDesc* inputTable,
                                     uint32_t* slots)
    : m_slots(slots) {
    std::memset(samplers, 0, sizeof(samplers));
    for (ShaderSampler& s : samplers) s.offsetX = s.offsetY = -0.5f;
    if (inputTable)
        std::memcpy(inputs, inputTable, sizeof(inputs));
    else
        std::memset(inputs, 0, sizeof(inputs));
    if (!program || program[0].op != static_cast<uint8_t>(SsmirOp::Header) || program[0].a == 0) return;
    uint32_t count = program[0].a;
    if (count == 0xFFFFFFFFu || uint64_t{count} * sizeof(SsmirInstruction) > 0xFFFFFFFFull) TooLarge();
    uint32_t slotCount = program[0].c;
    // A program that names a slot outside its slot file would write outside the instance.
    for (uint32_t i = 0; i < count; ++i) {
        if (!OperandsFit(program[i], slotCount)) return;
    }
    m_program = static_cast<SsmirInstruction*>(std::malloc(count * sizeof(SsmirInstruction)));
    if (!m_program) return;
    std::memcpy(m_program, program, count * sizeof(SsmirInstruction));
    m_count = count;
    m_slotBase = slotCount + 1;
    std::memset(m_slots, 0, uint64_t{slotCount} * 16);
}

ShaderInterpreter::~ShaderInterpreter() {
    std::free(m_branchStack);
    std::free(m_program);
}

ShaderInterpreter* ShaderInterpreter::CreateInstances(const SsmirInstruction* program,
                                                      const ShaderInputDesc* inputTable, uint32_t multiThreaded) {
    uint32_t slotCount = 0;
    if (program && program[0].op == static_cast<uint8_t>(SsmirOp::Header)) slotCount = program[0].c;
    uint64_t slotBytes = (uint64_t{slotCount} + 1) * 16;
    uint64_t blockSize = slotBytes + sizeof(ShaderInterpreter);
    if (blockSize > 0xFFFFFFFFull) TooLarge();
    int count = (multiThreaded & 0xFF) != 0 ? kMaxInstances : 1;
    ShaderInterpreter* master = nullptr;
    for (int i = 0; i < count; ++i) {
        void* block = AlignedAlloc(16, static_cast<size_t>(blockSize));
        if (!block) std::abort();
        auto* slots = static_cast<uint32_t*>(block);
        auto* instance = new (static_cast<uint8_t*>(block) + slotBytes) ShaderInterpreter(program, inputTable, slots);
        if ((reinterpret_cast<uintptr_t>(instance->samplers) & 15) != 0) {
            ReportAssertFailure(kAlignPath, kLineSamplerAlign);
        }
        instance->m_block = block;
        if (!master) master = instance;
        master->m_instances[i] = instance;
    }
    return master;
}

ShaderInterpreter* ShaderInterpreter::GetInstance(ShaderInterpreter* master, uint32_t i) {
    if (!master) return nullptr;
    if (i > 16) {
        ReportAssertFailure(kAssertPath, kLineInstanceIndex);
        return nullptr;
    }
    if (i == 16) return nullptr;
    ShaderInterpreter* instance = master->m_instances[i];
    if (instance && i > 0) {
        std::memcpy(instance->samplers, master->samplers, sizeof(samplers));
        std::memcpy(instance->inputs, master->inputs, sizeof(inputs));
    }
    return instance;
}

ShaderInterpreter* ShaderInterpreter::InstanceAt(ShaderInterpreter* master, uint32_t i) {
    if (!master || i >= 16) return nullptr;
    return master->m_instances[i];
}

void ShaderInterpreter::DestroyInstances(ShaderInterpreter* master) {
    if (!master) return;
    ShaderInterpreter* all[kMaxInstances];
    std::memcpy(all, master->m_instances, sizeof(all));
    for (int i = kMaxInstances - 1; i >= 0; --i) {
        if (!all[i]) continue;
        void* block = all[i]->m_block;
        all[i]->~ShaderInterpreter();
        AlignedFree(block);
    }
}

void ShaderInterpreter::Run(ShaderInterpreter* self, int32_t rowWidth, int32_t rowCount, int32_t lanes) {
    if (!self || lanes < 1 || lanes > 4 || !self->m_program) return;
    self->m_rowWidth = rowWidth;
    self->m_rowCount = rowCount;
    self->m_lanes = lanes;
    self->m_firstLane = 0;
    self->m_endLane = lanes;
    self->SetUpWalkers();
    for (uint32_t i = 0; i < self->m_count; ++i) {
        const SsmirInstruction& r = self->m_program[i];
        if (r.op != static_cast<uint8_t>(SsmirOp::Const)) continue;
        uint32_t* slot = self->m_slots + 4 * r.a;
        for (int k = 0; k < 4; ++k) slot[k] = r.d;
    }
    self->BeginRun();
    for (int32_t row = 0; row < rowCount; ++row) {
        if (self->cancelFlag && std::atomic_ref<uint8_t>(*self->cancelFlag).load(std::memory_order_relaxed) != 0) break;
        if (self->progressCounter) std::atomic_ref<int32_t>(*self->progressCounter).fetch_add(1);
        if (self->Execute()) self->AdvanceRow();
    }
    self->EndRun();
}

void ShaderInterpreter::SetUpWalkers() {
    int32_t count = 0;
    while (count < m_inputCount && inputs[count].pixels) ++count;
    m_inputCount = count;
    for (int32_t i = 0; i < m_inputCount; ++i) {
        ShaderSampler& s = samplers[i];
        const ShaderInputDesc& d = inputs[i];
        s.batchDx = 4 * s.dxdi;
        s.batchDy = 4 * s.dydi;
        s.pointer = d.pixels;
        if (i == 0 || (s.flags & kSamplerDirect)) {
            int32_t b = d.PixelFormat() == kShaderFormatWide ? 2 : d.PixelFormat() == kShaderFormatFloat ? 4 : 1;
            int32_t n = d.Channels();
            s.rowSkip = d.Stride() - n * m_rowWidth * b;
            s.step = (s.flags & kSamplerNoStep) ? 0 : n * b;
        } else {
            s.step = 0;
            s.rowSkip = 0;
        }
    }
}

void ShaderInterpreter::AdvanceBatch() {
    m_done += m_lanes;
    for (int32_t i = 0; i < m_inputCount; ++i) {
        ShaderSampler& s = samplers[i];
        if (s.flags & kSamplerWalked) s.pointer += static_cast<intptr_t>(s.step) * m_lanes;
        if (s.flags & kSamplerCoordinates) {
            for (int32_t k = 0; k < m_lanes; ++k) {
                s.xLanes[k] += s.batchDx;
                if (!(s.flags & kSamplerDirect)) s.yLanes[k] += s.batchDy;
            }
        }
    }
}

void ShaderInterpreter::AdvanceRow() {
    for (int32_t i = 0; i < m_inputCount; ++i) {
        ShaderSampler& s = samplers[i];
        if (i == 0 || (s.flags & kSamplerDirect)) s.pointer += s.rowSkip;
        if (!(s.flags & kSamplerCoordinates)) continue;
        if (!(s.flags & kSamplerDirect)) {
            for (int k = 0; k < 4; ++k) {
                s.rowStartX[k] += s.dxdj;
                s.rowStartY[k] += s.dydj;
            }
            std::memcpy(s.yLanes, s.rowStartY, sizeof(s.yLanes));
        }
        std::memcpy(s.xLanes, s.rowStartX, sizeof(s.xLanes));
    }
}

void ShaderInterpreter::RecomputeSkip() {
    m_skip = 0;
    for (int32_t i = 0; i < m_branchDepth; ++i) m_skip |= m_branchStack[i].skip;
}

bool ShaderInterpreter::Execute() {
    m_done = 0;
    while (m_done < m_rowWidth) {
        // Each pass starts outside any branch, also after a row abandoned inside one.
        m_branchDepth = 0;
        m_skip = 0;
        m_replayLane = 0;
        m_firstLane = 0;
        m_endLane = m_lanes;
        int32_t doneBefore = m_done;
        for (uint32_t pc = 0; pc < m_count; ++pc) {
            const SsmirInstruction& r = m_program[pc];
            switch (static_cast<SsmirOp>(r.op)) {
            case SsmirOp::Header: OnHeader(); break;
            case SsmirOp::Advance: AdvanceBatch(); break;
            case SsmirOp::Const: break;
            case SsmirOp::Sample: {
                uint32_t input = r.b3;
                if (input > 15 || static_cast<int32_t>(input) >= m_inputCount || !inputs[input].pixels) return false;
                if (samplers[input].flags & kSamplerDirect)
                    SampleDirect(r);
                else
                    SampleFiltered(r);
                break;
            }
            case SsmirOp::OutCoordX:
            case SsmirOp::OutCoordY: {
                if (r.b3 > 15) break;
                ShaderSampler& s = samplers[r.b3];
                s.flags |= kSamplerCoordinates;
                if (m_skip) break;
                const float* lanes = r.op == static_cast<uint8_t>(SsmirOp::OutCoordX) ? s.xLanes : s.yLanes;
                uint32_t* a = m_slots + 4 * r.a;
                for (int32_t k = m_firstLane; k < m_endLane; ++k) a[k] = U(lanes[k]);
                break;
            }
            case SsmirOp::WriteOutput: WriteOutput(r); break;
            case SsmirOp::If: {
                if (m_branchDepth == 0) {
                    if (!m_branchStack) {
                        if (r.b == 0xFFFFFFFFu || uint64_t{r.b} * sizeof(BranchEntry) > 0xFFFFFFFFull) TooLarge();
                        m_branchStack = static_cast<BranchEntry*>(std::calloc(r.b ? r.b : 1, sizeof(BranchEntry)));
                        if (!m_branchStack) std::abort();
                        m_branchCapacity = static_cast<int32_t>(r.b);
                    }
                    m_firstLane = m_replayLane;
                    m_endLane = m_replayLane + 1;
                    if (m_replayLane == 0) m_branchStack[0].resumeIndex = static_cast<int32_t>(pc);
                }
                if (m_branchDepth >= m_branchCapacity) return false;
                BranchEntry& e = m_branchStack[m_branchDepth++];
                e.skip = I(m_slots[4 * r.a + m_firstLane]) == 0 ? 1 : 0;
                if (m_branchDepth > 1) e.resumeIndex = 0;
                RecomputeSkip();
                break;
            }
            case SsmirOp::Else:
                if (m_branchDepth == 0) break;
                m_branchStack[m_branchDepth - 1].skip ^= 1;
                RecomputeSkip();
                break;
            case SsmirOp::EndIf:
                if (m_branchDepth == 0) break;
                m_branchStack[m_branchDepth - 1].skip = 0;
                RecomputeSkip();
                --m_branchDepth;
                if (m_branchDepth == 0) {
                    ++m_replayLane;
                    if (m_replayLane < m_lanes) {
                        pc = static_cast<uint32_t>(m_branchStack[0].resumeIndex) - 1;
                    } else {
                        m_firstLane = 0;
                        m_endLane = m_lanes;
                        m_replayLane = 0;
                    }
                }
                break;
            default:
                if (!m_skip) Arithmetic(r);
                break;
            }
        }
        // A program without Advance would never finish its row.
        if (m_done == doneBefore) return false;
    }
    return true;
}

void ShaderInterpreter::Arithmetic(const SsmirInstruction& r) {
    uint32_t* A = m_slots + 4 * r.a;
    const uint32_t* B = m_slots + 4 * r.b;
    const uint32_t* C = m_slots + 4 * r.c;
    const uint32_t* D = m_slots + 4 * r.d;
    for (int32_t k = m_firstLane; k < m_endLane; ++k) {
        uint32_t bb = B[k];
        uint32_t cb = C[k];
        float b = F(bb);
        float c = F(cb);
        uint32_t out;
        switch (static_cast<SsmirOp>(r.op)) {
        case SsmirOp::Mov: out = bb; break;
        case SsmirOp::Add: out = U(c + b); break;
        case SsmirOp::Sub: out = U(c - b); break;
        case SsmirOp::Mul: out = U(c * b); break;
        case SsmirOp::Div: out = U(c / b); break;
        case SsmirOp::Min: out = c < b ? cb : bb; break;
        case SsmirOp::Max: out = c > b ? cb : bb; break;
        case SsmirOp::Mod: {
            float q = c / b;
            float f = std::floor(q);
            float m = f * b;
            out = U(c - m);
            break;
        }
        case SsmirOp::Pow: out = U(static_cast<float>(PowInternal(c, b))); break;
        case SsmirOp::Step: out = U(c < b ? 0.0f : 1.0f); break;
        case SsmirOp::Atan2: out = U(static_cast<float>(std::atan2(double{c}, double{b}))); break;
        case SsmirOp::Abs: out = bb & 0x7FFFFFFFu; break;
        case SsmirOp::Rcp: out = U(1.0f / b); break;
        case SsmirOp::Sin: out = U(static_cast<float>(std::sin(double{b}))); break;
        case SsmirOp::Cos: out = U(static_cast<float>(std::cos(double{b}))); break;
        case SsmirOp::Tan: out = U(static_cast<float>(std::tan(double{b}))); break;
        case SsmirOp::Asin: out = U(static_cast<float>(std::asin(double{b}))); break;
        case SsmirOp::Acos: out = U(static_cast<float>(std::acos(double{b}))); break;
        case SsmirOp::Atan: out = U(static_cast<float>(std::atan(double{b}))); break;
        case SsmirOp::Sign: out = U(b < 0 ? -1.0f : b > 0 ? 1.0f : 0.0f); break;
        case SsmirOp::Sqrt: out = U(std::sqrt(b)); break;
        case SsmirOp::Rsqrt: out = U(1.0f / std::sqrt(b)); break;
        case SsmirOp::Exp: out = U(static_cast<float>(std::exp(double{b}))); break;
        case SsmirOp::Exp2: out = U(static_cast<float>(PowInternal(2.0, b))); break;
        case SsmirOp::Log: out = U(static_cast<float>(std::log(double{b}))); break;
        case SsmirOp::Log2: out = U(static_cast<float>(std::log(double{b})) / kLn2); break;
        case SsmirOp::Floor: out = U(std::floor(b)); break;
        case SsmirOp::Ceil: out = U(std::ceil(b)); break;
        case SsmirOp::Fract: out = U(b - std::floor(b)); break;
        case SsmirOp::FEq: out = c == b; break;
        case SsmirOp::FNe: out = c != b; break;
        case SsmirOp::FLt: out = c < b; break;
        case SsmirOp::FLe: out = c <= b; break;
        case SsmirOp::FToI: out = static_cast<uint32_t>(RoundToInt(b)); break;
        case SsmirOp::IAdd: out = cb + bb; break;
        case SsmirOp::ISub: out = cb - bb; break;
        case SsmirOp::IMul: out = cb * bb; break;
        case SsmirOp::IDiv:
            // Division by zero gives 0; the smallest integer by -1 gives itself.
            if (bb == 0)
                out = 0;
            else if (I(cb) == INT_MIN && I(bb) == -1)
                out = cb;
            else
                out = static_cast<uint32_t>(I(cb) / I(bb));
            break;
        case SsmirOp::INot: out = ~bb; break;
        case SsmirOp::IOr: out = bb | cb; break;
        case SsmirOp::IAnd: out = bb & cb; break;
        case SsmirOp::IXor: out = bb ^ cb; break;
        case SsmirOp::IEq: out = cb == bb; break;
        case SsmirOp::INe: out = cb != bb; break;
        case SsmirOp::ILt: out = I(cb) < I(bb); break;
        case SsmirOp::ILe: out = I(cb) <= I(bb); break;
        case SsmirOp::IToF: out = U(static_cast<float>(I(bb))); break;
        case SsmirOp::ClearIfZero: out = bb == 0 ? 0 : A[k]; break;
        case SsmirOp::Select: out = I(bb) == 1 ? cb : D[k]; break;
        default: return;  // records without a meaning here do nothing
        }
        A[k] = out;
    }
}

void ShaderInterpreter::SampleDirect(const SsmirInstruction& r) {
    ShaderSampler& s = samplers[r.b3];
    s.flags |= kSamplerWalked;
    if (m_skip) return;
    const ShaderInputDesc& d = inputs[r.b3];
    uint32_t* a = m_slots + 4 * r.a;
    int32_t n = d.Channels();
    const uint8_t* texel = s.pointer + static_cast<intptr_t>(s.step) * m_firstLane;
    for (int32_t k = m_firstLane; k < m_endLane; ++k, texel += s.step) {
        float v[4] = {0, 0, 0, 0};
        if (d.PixelFormat() == kShaderFormatWide) {
            uint16_t e[4];
            std::memcpy(e, texel, sizeof(e));
            v[0] = e[2] * kByteScale, v[1] = e[1] * kByteScale, v[2] = e[0] * kByteScale, v[3] = e[3] * kByteScale;
        } else if (d.PixelFormat() == kShaderFormatFloat) {
            // Only the texel's own channels are read; the others read as 0.
            for (int32_t c = 0; c < 4 && c < n; ++c) std::memcpy(&v[c], texel + 4 * c, 4);
        } else {
            v[0] = texel[2] * kByteScale, v[1] = texel[1] * kByteScale, v[2] = texel[0] * kByteScale;
            v[3] = texel[3] * kByteScale;
        }
        for (int c = 0; c < 4; ++c) {
            if (r.b2 & (8 >> c)) a[4 * c + k] = U(v[c]);
        }
    }
}

void ShaderInterpreter::SampleFiltered(const SsmirInstruction& r) {
    if (m_skip) return;
    const ShaderSampler& s = samplers[r.b3];
    const ShaderInputDesc& d = inputs[r.b3];
    auto width = static_cast<int16_t>(d.width);
    auto height = static_cast<int16_t>(d.height);
    if (width <= 0 || height <= 0) return;
    uint32_t* a = m_slots + 4 * r.a;
    const uint32_t* xs = m_slots + 4 * r.b;
    const uint32_t* ys = m_slots + 4 * r.c;
    int32_t stride = d.Stride();
    int32_t n = d.Channels();
    uint32_t format = d.PixelFormat();
    bool bilinear = (r.b1 & 1) != 0;
    if (bilinear && format == kShaderFormatWide) {
        ReportAssertFailure(kAssertPath, kLineWideBilinear);
        return;
    }
    int selected = std::popcount(static_cast<unsigned>(r.b2 & 0xF));
    int values = selected < n ? selected : (n > 0 ? n : 0);
    auto row = [&](int32_t y) { return d.pixels + static_cast<intptr_t>(y) * stride; };
    auto put = [&](int c, int32_t k, float v) {
        if (r.b2 & (8 >> c)) a[4 * c + k] = U(v);
    };
    for (int32_t k = m_firstLane; k < m_endLane; ++k) {
        float x = F(xs[k]) + s.offsetX;
        float y = F(ys[k]) + s.offsetY;
        if (!bilinear) {
            int32_t ix = RoundToInt(256.0f * (x + 0.5f)) >> 8;
            int32_t iy = RoundToInt(256.0f * (y + 0.5f)) >> 8;
            ix = ix < 0 ? 0 : ix > width - 1 ? width - 1 : ix;
            iy = iy < 0 ? 0 : iy > height - 1 ? height - 1 : iy;
            const uint8_t* p = row(iy);
            if (format == kShaderFormatWide) {
                uint16_t e[4];
                std::memcpy(e, p + ix * 8, sizeof(e));
                put(0, k, e[2] * kByteScale), put(1, k, e[1] * kByteScale), put(2, k, e[0] * kByteScale);
                put(3, k, e[3] * kByteScale);
            } else if (format == kShaderFormatFloat) {
                const uint8_t* t = p + static_cast<intptr_t>(ix) * n * 4;
                for (int j = 0; j < values; ++j) {
                    float v;
                    std::memcpy(&v, t + 4 * j, 4);
                    a[4 * SwizzleIndex(j, r.b2 & 0xF) + k] = U(v);
                }
            } else {
                const uint8_t* t = p + ix * 4;
                put(0, k, t[2] * kByteScale), put(1, k, t[1] * kByteScale), put(2, k, t[0] * kByteScale);
                put(3, k, t[3] * kByteScale);
            }
            continue;
        }
        int32_t fx = RoundToInt(256.0f * x);
        int32_t fy = RoundToInt(256.0f * y);
        if (fx < 0) fx = 0;
        if (fy < 0) fy = 0;
        int32_t ix = (fx >> 8) < width - 1 ? (fx >> 8) : width - 1;
        int32_t iy = (fy >> 8) < height - 1 ? (fy >> 8) : height - 1;
        int32_t ix1 = ix == width - 1 ? ix : ix + 1;
        int32_t iy1 = iy == height - 1 ? iy : iy + 1;
        if (format == kShaderFormatFloat) {
            float tx = static_cast<float>(fx & 255) * kWeightScale;
            float ty = static_cast<float>(fy & 255) * kWeightScale;
            auto texel = [&](int32_t cx, int32_t cy, int j) {
                float v;
                std::memcpy(&v, row(cy) + (static_cast<intptr_t>(cx) * n + j) * 4, 4);
                return v;
            };
            for (int j = 0; j < values; ++j) {
                float f00 = texel(ix, iy, j), f10 = texel(ix1, iy, j);
                float f01 = texel(ix, iy1, j), f11 = texel(ix1, iy1, j);
                float top = (f10 - f00) * tx + f00;
                float bottom = (f11 - f01) * tx + f01;
                a[4 * SwizzleIndex(j, r.b2 & 0xF) + k] = U((bottom - top) * ty + top);
            }
            continue;
        }
        auto word = [&](int32_t cx, int32_t cy) {
            uint32_t w;
            std::memcpy(&w, row(cy) + cx * 4, 4);
            return w;
        };
        uint32_t p00 = word(ix, iy), p10 = word(ix1, iy), p01 = word(ix, iy1), p11 = word(ix1, iy1);
        auto wx = static_cast<uint32_t>(fx & 255);
        auto wy = static_cast<uint32_t>(fy & 255);
        uint32_t br = Lerp(Lerp(p00, p10, wx), Lerp(p01, p11, wx), wy);
        uint32_t ga = Lerp(Lerp(p00 >> 8, p10 >> 8, wx), Lerp(p01 >> 8, p11 >> 8, wx), wy);
        put(0, k, ((br >> 16) & 255) * kByteScale);
        put(1, k, (ga & 255) * kByteScale);
        put(2, k, (br & 255) * kByteScale);
        put(3, k, ((ga >> 16) & 255) * kByteScale);
    }
}

void ShaderInterpreter::WriteOutput(const SsmirInstruction& r) {
    if (m_inputCount == 0 || !inputs[0].pixels) return;
    ShaderSampler& s = samplers[0];
    const ShaderInputDesc& d = inputs[0];
    uint32_t* a = m_slots + 4 * r.a;
    uint32_t mask = r.b2 & 0xF;
    uint32_t format = d.PixelFormat();
    if (format == kShaderFormat8 || format == kShaderFormatWide) {
        bool wide = format == kShaderFormatWide;
        if (d.Channels() != 4) ReportAssertFailure(kAssertPath, wide ? kLineOutputWideChannels : kLineOutput8Channels);
        for (int32_t k = 0; k < m_lanes; ++k) {
            float alpha = 1.0f;
            uint32_t out[4];  // blue, green, red, alpha
            if (mask & 1) {
                float v = F(a[12 + k]);
                alpha = v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f;
                out[3] = static_cast<uint32_t>(std::nearbyint(alpha * 255.0f));
            } else {
                out[3] = 255;
                a[12 + k] = U(1.0f);
            }
            for (int c = 2; c >= 0; --c) {
                if (mask & (8 >> c)) {
                    float v = F(a[4 * c + k]);
                    v = v > alpha ? alpha : v >= 0.0f ? v : 0.0f;
                    out[2 - c] = static_cast<uint32_t>(std::nearbyint(v * 255.0f));
                } else {
                    out[2 - c] = 0;
                }
            }
            if (wide) {
                uint16_t e[4] = {uint16_t(out[0]), uint16_t(out[1]), uint16_t(out[2]), uint16_t(out[3])};
                std::memcpy(s.pointer, e, sizeof(e));
                s.pointer += 8;
            } else {
                uint8_t e[4] = {uint8_t(out[0]), uint8_t(out[1]), uint8_t(out[2]), uint8_t(out[3])};
                std::memcpy(s.pointer, e, sizeof(e));
                s.pointer += 4;
            }
        }
    } else if (format == kShaderFormatFloat) {
        int32_t n = d.Channels();
        if (n < 0) n = 0;
        for (int32_t k = 0; k < m_lanes; ++k) {
            for (int32_t c = 0; c < n; ++c) {
                float v = c <= 3 && (mask & (8 >> c)) ? F(a[4 * c + k]) : 0.0f;
                std::memcpy(s.pointer + 4 * c, &v, 4);
            }
            s.pointer += 4 * n;
        }
    }
}
