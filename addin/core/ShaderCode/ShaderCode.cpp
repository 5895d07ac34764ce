#include "core/ShaderCode/ShaderCode.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kAssertPath = "core/ShaderCode";
constexpr int kLineUnexpectedOpcode = 1286;
constexpr int kRegisters = 2048;
constexpr uint32_t kTypeTemporary = 0;
constexpr uint32_t kTypeInput = 1;
constexpr uint32_t kTypeConstant = 2;

[[noreturn]] void TooLarge() {
    std::fputs("Implementation limit exceeded: attempting to allocate too-large object\n", stderr);
    std::abort();
}

// Operand groups of the usage analysis.
enum Group : uint8_t { kNone, kOneTwo, kOneToThree, kOneToFour, kOne, kTexture, kTexKill, kUnexpected };

struct OpInfo {
    uint8_t arithmetic;
    uint8_t texture;
    Group group;
};

// clang-format off
constexpr OpInfo kOps[97] = {
    {1, 0, kNone},       {1, 0, kOneTwo},     {1, 0, kOneToThree}, {1, 0, kOneToThree}, // NOP MOV ADD SUB
    {1, 0, kOneToFour},  {1, 0, kOneToThree}, {1, 0, kOneTwo},     {1, 0, kOneTwo},     // MAD MUL RCP RSQ
    {1, 0, kOneToThree}, {1, 0, kOneToThree}, {1, 0, kOneToThree}, {1, 0, kOneToThree}, // DP3 DP4 MIN MAX
    {1, 0, kOneToThree}, {1, 0, kOneToThree}, {1, 0, kOneTwo},     {1, 0, kOneTwo},     // SLT SGE EXP LOG
    {1, 0, kUnexpected}, {1, 0, kUnexpected}, {2, 0, kOneToFour},  {1, 0, kOneTwo},     // LIT DST LRP FRC
    {4, 0, kOneToThree}, {3, 0, kOneToThree}, {4, 0, kOneToThree}, {3, 0, kOneToThree}, // M4x4 M4x3 M3x4 M3x3
    {2, 0, kOneToThree}, {2, 0, kOne},        {3, 0, kOneTwo},     {3, 0, kUnexpected}, // M3x2 CALL CALLNZ LOOP
    {1, 0, kNone},       {2, 0, kUnexpected}, {0, 0, kOne},        {0, 0, kOne},        // RET ENDLOOP LABEL DCL
    {3, 0, kOneToThree}, {2, 0, kOneToThree}, {1, 0, kOneTwo},     {1, 0, kOneTwo},     // POW CRS SGN ABS
    {3, 0, kOneTwo},     {8, 0, kOneToFour},  {3, 0, kOne},        {2, 0, kNone},       // NRM SINCOS REP ENDREP
    {3, 0, kOne},        {3, 0, kOneTwo},     {1, 0, kNone},       {1, 0, kNone},       // IF IFC ELSE ENDIF
    {1, 0, kNone},       {3, 0, kOneTwo},     {1, 0, kOneTwo},     {0, 0, kOne},        // BREAK BREAKC MOVA DEFB
    {0, 0, kOne},                                                                       // DEFI
    {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone},          // 49-53
    {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone},          // 54-58
    {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone}, {0, 0, kNone},          // 59-63
    {0, 1, kUnexpected}, {0, 2, kTexKill},    {0, 1, kTexture},    {0, 1, kUnexpected}, // TEXCOORD TEXKILL TEX TEXBEM
    {0, 1, kUnexpected}, {0, 1, kUnexpected}, {0, 1, kUnexpected}, {0, 1, kUnexpected}, // TEXBEML TEXREG2AR TEXREG2GB TEXM3x2PAD
    {0, 1, kUnexpected}, {0, 1, kUnexpected}, {0, 1, kUnexpected}, {0, 1, kUnexpected}, // TEXM3x2TEX TEXM3x3PAD TEXM3x3TEX 75
    {0, 1, kUnexpected}, {0, 1, kUnexpected}, {1, 0, kUnexpected}, {1, 0, kUnexpected}, // TEXM3x3SPEC TEXM3x3VSPEC EXPP LOGP
    {1, 0, kUnexpected}, {0, 0, kOne},        {0, 1, kUnexpected}, {0, 1, kUnexpected}, // CND DEF TEXREG2RGB TEXDP3TEX
    {0, 1, kUnexpected}, {0, 1, kUnexpected}, {0, 1, kUnexpected}, {0, 1, kUnexpected}, // TEXM3x2DEPTH TEXDP3 TEXM3x3 TEXDEPTH
    {1, 0, kOneToFour},  {2, 0, kUnexpected}, {2, 0, kOneToFour},  {2, 0, kOneTwo},     // CMP BEM DP2ADD DSX
    {2, 0, kOneTwo},     {0, 3, kNone},       {1, 0, kOneToThree}, {0, 5, kTexture},    // DSY TEXLDD SETP TEXLDL
    {5, 0, kOne},                                                                       // BREAKP
};
// clang-format on

uint32_t RegisterType(uint32_t token) { return ((token >> 11) & 3) * 8 + ((token >> 28) & 7); }
uint32_t RegisterNumber(uint32_t token) { return token & 0x7FF; }

}  // namespace

ShaderCode::ShaderCode() : ShaderCode(0, 0) { m_count = 0; }

ShaderCode::ShaderCode(uint32_t versionToken, int32_t firstConstant) : m_nextConstant(firstConstant) {
    m_tokens = static_cast<uint32_t*>(std::malloc(16 * sizeof(uint32_t)));
    if (!m_tokens) std::abort();
    m_capacity = 16;
    m_tokens[0] = versionToken;
    m_count = 1;
}

ShaderCode::~ShaderCode() { std::free(m_tokens); }

void ShaderCode::Reserve(int64_t n) {
    if (n <= 0 || m_capacity - m_count >= n) return;
    // The limit is checked on the requested size before the new size is formed or allocated.
    if (n > kMaxTokens || m_capacity > kMaxTokens - n - 32) TooLarge();
    int64_t capacity = (m_capacity + n + 32) / 32 * 32;
    if (capacity > kMaxTokens) TooLarge();
    uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(uint32_t);
    if (bytes > SIZE_MAX) TooLarge();
    auto* tokens = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(bytes)));
    if (!tokens) std::abort();
    if (m_count > 0) std::memcpy(tokens, m_tokens, static_cast<size_t>(m_count) * sizeof(uint32_t));
    std::free(m_tokens);
    m_tokens = tokens;
    m_capacity = capacity;
}

void ShaderCode::Append(uint32_t token) {
    Reserve(1);
    m_tokens[m_count++] = token;
}

void ShaderCode::End() {
    if (m_ended) return;
    Append(kShaderTokenEnd);
    m_ended = 1;
}

void ShaderCode::InsertConstant(uint32_t reg, float x, float y, float z, float w) {
    Reserve(6);
    if (m_count == 0) m_tokens[m_count++] = 0;  // keep token 0 for the version token
    std::memmove(m_tokens + 7, m_tokens + 1, static_cast<size_t>(m_count - 1) * sizeof(uint32_t));
    uint32_t def[6] = {0x05000051u,
                       reg | 0xA00F0000u,
                       std::bit_cast<uint32_t>(x),
                       std::bit_cast<uint32_t>(y),
                       std::bit_cast<uint32_t>(z),
                       std::bit_cast<uint32_t>(w)};
    std::memcpy(m_tokens + 1, def, sizeof(def));
    m_count += 6;
}

void ShaderCode::AnalyzeUsage(ShaderCodeStats& stats) const {
    std::memset(&stats, 0, sizeof(stats));
    if (m_count < 2) return;
    bool temporaries[kRegisters] = {};
    bool constants[kRegisters] = {};
    bool inputs[kRegisters] = {};
    bool textureWritten[kRegisters] = {};
    auto mark = [&](uint32_t token) {
        uint32_t type = RegisterType(token);
        uint32_t reg = RegisterNumber(token);
        if (type == kTypeTemporary)
            temporaries[reg] = true;
        else if (type == kTypeConstant)
            constants[reg] = true;
        else if (type == kTypeInput)
            inputs[reg] = true;
    };
    int64_t i = 1;
    while (i < m_count) {
        uint32_t instruction = m_tokens[i];
        uint32_t opcode = instruction & 0xFFFF;
        int64_t operands = (instruction >> 24) & 0xF;
        // Operands past the end of the stream are not there to read.
        int64_t present = operands < m_count - i - 1 ? operands : m_count - i - 1;
        auto operand = [&](int k) -> const uint32_t* { return k <= present ? &m_tokens[i + k] : nullptr; };
        auto markUpTo = [&](int last) {
            for (int k = 1; k <= last; ++k) {
                if (const uint32_t* t = operand(k)) mark(*t);
            }
        };
        Group group = kNone;
        if (opcode <= 96) {
            const OpInfo& info = kOps[opcode];
            stats.instructionSlots += info.arithmetic + info.texture;
            stats.arithmeticSlots += info.arithmetic;
            stats.textureSlots += info.texture;
            group = info.group;
        } else if (opcode == 0xFFFD || opcode == 0xFFFE) {
            group = kUnexpected;
        }
        switch (group) {
        case kOneTwo: markUpTo(2); break;
        case kOneToThree: markUpTo(3); break;
        case kOneToFour: markUpTo(operands >= 3 ? 4 : 2); break;
        case kOne: markUpTo(1); break;
        case kTexture: {
            markUpTo(3);
            if (const uint32_t* d = operand(1); d && RegisterType(*d) == kTypeTemporary) {
                if (textureWritten[RegisterNumber(*d)])
                    ++stats.dependentReads;
                else
                    textureWritten[RegisterNumber(*d)] = true;
            }
            if (const uint32_t* c = operand(2); c && RegisterType(*c) == kTypeTemporary) ++stats.dependentReads;
            break;
        }
        case kTexKill:
            markUpTo(1);
            if (const uint32_t* t = operand(1)) {
                if (RegisterType(*t) == kTypeTemporary) ++stats.dependentReads;
                textureWritten[RegisterNumber(*t)] = true;
            }
            break;
        case kUnexpected: ReportAssertFailure(kAssertPath, kLineUnexpectedOpcode); break;
        default: break;
        }
        i += 1 + operands;
    }
    auto count = [](const bool* map) {
        int32_t n = 0;
        for (int r = 0; r < kRegisters; ++r) n += map[r];
        return n;
    };
    stats.constantRegisters = count(constants);
    stats.temporaryRegisters = count(temporaries);
    stats.inputRegisters = count(inputs);
}

bool ShaderCodeStats::CheckLimits(const ShaderCodeStats& s, ShaderLimitReporter* reporter, int32_t vertexProgram) {
    auto fail = [&](int error, int32_t limit, int32_t count) {
        if (reporter) reporter->ReportShaderLimit(error, limit, count, vertexProgram);
        return false;
    };
    if (vertexProgram == 0) {
        if (s.instructionSlots > s.instructionLimitFragment) {
            return fail(kShaderLimitInstructions, s.instructionLimitFragment, s.instructionSlots);
        }
        if (s.arithmeticSlots > s.arithmeticLimit)
            return fail(kShaderLimitArithmetic, s.arithmeticLimit, s.arithmeticSlots);
        if (s.textureSlots > s.textureLimit) return fail(kShaderLimitTexture, s.textureLimit, s.textureSlots);
        if (s.constantRegisters > s.constantLimitFragment) {
            return fail(kShaderLimitConstants, s.constantLimitFragment, s.constantRegisters);
        }
    } else {
        if (s.instructionSlots > s.instructionLimitVertex) {
            return fail(kShaderLimitInstructions, s.instructionLimitVertex, s.instructionSlots);
        }
        if (s.constantRegisters > s.constantLimitVertex) {
            return fail(kShaderLimitConstants, s.constantLimitVertex, s.constantRegisters);
        }
    }
    if (s.inputRegisters > s.inputLimit) return fail(kShaderLimitInputs, s.inputLimit, s.inputRegisters);
    if (s.temporaryRegisters > s.temporaryLimit)
        return fail(kShaderLimitTemporaries, s.temporaryLimit, s.temporaryRegisters);
    if (s.dependentReads >= s.dependentReadLimit) {
        return fail(kShaderLimitDependentReads, s.dependentReadLimit - 1, s.dependentReads);
    }
    if (s.reserved > s.reservedLimit) return fail(kShaderLimitTexture, s.reservedLimit, s.reserved);
    return true;
}

ShaderText::ShaderText() {
    m_data = static_cast<char*>(std::calloc(16, 1));
    if (!m_data) std::abort();
    m_capacity = 16;
}

ShaderText::~ShaderText() { std::free(m_data); }

void ShaderText::Append(const char* bytes, int64_t n) {
    if (n <= 0) return;
    constexpr int64_t kMaxBytes = (int64_t{1} << 32) - 1;
    // The size is checked before it is formed or allocated.
    if (n >= kMaxBytes || m_length >= kMaxBytes - n - 1024) TooLarge();
    if (m_length + n >= m_capacity) {
        int64_t capacity = (m_length + n + 1024) / 1024 * 1024;
        char* data = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
        if (!data) std::abort();
        std::memcpy(data, m_data, static_cast<size_t>(m_length) + 1);
        std::free(m_data);
        m_data = data;
        m_capacity = capacity;
    }
    std::memcpy(m_data + m_length, bytes, static_cast<size_t>(n));
    m_length += n;
    m_data[m_length] = 0;
}

void ShaderText::Append(const char* text) { Append(text, static_cast<int64_t>(std::strlen(text))); }
