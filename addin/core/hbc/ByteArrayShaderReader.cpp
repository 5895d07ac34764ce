#include "core/hbc/ByteArrayShaderReader.h"

#include <bit>
#include <cstring>

namespace {

constexpr int32_t kMaxInputSide = 8192;
constexpr int32_t kMaxInputChannels = 4;
constexpr int kMaxInputs = 16;

}  // namespace

ShaderParameterDecl* ShaderDeclarations::FindParameter(const std::string& wanted) {
    for (auto& p : parameters) {
        if (p.name == wanted) return &p;
    }
    return nullptr;
}

ShaderInputDecl* ShaderDeclarations::FindInput(const std::string& wanted) {
    for (auto& i : inputs) {
        if (i.name == wanted) return &i;
    }
    return nullptr;
}

ByteArrayShaderReader::ByteArrayShaderReader(const uint8_t* data, size_t size, ShaderDeclarations& declarations)
    : m_data(data), m_size(data ? size : 0), m_declarations(declarations) {}

int ByteArrayShaderReader::Load() {
    m_position = 0;
    m_endOfFile = false;
    m_conflict = false;
    if (Parse()) return 0;
    return m_endOfFile && !m_conflict ? kShaderErrorEndOfFile : kShaderErrorBadByteCode;
}

bool ByteArrayShaderReader::Take(size_t n) {
    if (m_position < 0 || static_cast<uint64_t>(m_position) > m_size || m_size - static_cast<size_t>(m_position) < n) {
        m_endOfFile = true;
        m_position = static_cast<int64_t>(m_size);
        StopParse();
        return false;
    }
    return true;
}

uint32_t ByteArrayShaderReader::ReadU32() {
    if (!Take(4)) return 0;
    const uint8_t* p = m_data + m_position;
    m_position += 4;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint16_t ByteArrayShaderReader::ReadU16() {
    if (!Take(2)) return 0;
    const uint8_t* p = m_data + m_position;
    m_position += 2;
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint8_t ByteArrayShaderReader::ReadU8() {
    if (!Take(1)) return 0;
    return m_data[m_position++];
}

float ByteArrayShaderReader::ReadFloat() { return std::bit_cast<float>(ReadU32()); }

std::string ByteArrayShaderReader::ReadString(uint32_t length) {
    if (!Take(length)) return {};
    const char* p = reinterpret_cast<const char*>(m_data + m_position);
    m_position += length;
    size_t n = length;
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3, n -= 3;
    const void* zero = std::memchr(p, 0, n);
    if (zero) n = static_cast<size_t>(static_cast<const char*>(zero) - p);
    return std::string(p, n);
}

std::optional<std::string> ByteArrayShaderReader::ReadCString() {
    if (m_position < 0 || static_cast<uint64_t>(m_position) >= m_size) {
        m_position = static_cast<int64_t>(m_size);
        return std::nullopt;
    }
    const uint8_t* start = m_data + m_position;
    size_t left = m_size - static_cast<size_t>(m_position);
    const void* zero = std::memchr(start, 0, left);
    if (!zero) {
        m_position = static_cast<int64_t>(m_size);
        return std::nullopt;
    }
    size_t counted = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start) + 1;
    return ReadString(static_cast<uint32_t>(counted));
}

void ByteArrayShaderReader::Seek(int32_t delta) { m_position += delta; }

bool ByteArrayShaderReader::HasMore() { return m_position >= 0 && static_cast<uint64_t>(m_position) < m_size; }

void ByteArrayShaderReader::SetKernelName(const std::string& name) { m_declarations.name = name; }

void ByteArrayShaderReader::SetKernelMetadata(const std::optional<std::string>& key, int32_t value,
                                              const std::optional<std::string>& stringValue) {
    if (!key) return;
    if (m_declarations.FindParameter(*key) || m_declarations.FindInput(*key)) {
        // The property holds a parameter or input object; an annotation does not replace it.
        return;
    }
    if (stringValue)
        m_declarations.metadata[*key] = *stringValue;
    else
        m_declarations.metadata[*key] = value;
}

ShaderParameterDecl* ByteArrayShaderReader::FindOrMakeParameter(const std::string& name) {
    if (m_declarations.FindInput(name) || m_declarations.metadata.count(name) != 0) {
        m_conflict = true;
        StopParse();
        return nullptr;
    }
    if (ShaderParameterDecl* p = m_declarations.FindParameter(name)) return p;
    for (auto& p : m_undeclared) {
        if (p.name == name) return &p;
    }
    m_undeclared.push_back({});
    m_undeclared.back().name = name;
    return &m_undeclared.back();
}

void ByteArrayShaderReader::SetParameterMetadataString(const std::optional<std::string>& parameter,
                                                       const std::optional<std::string>& key,
                                                       const std::optional<std::string>& value) {
    if (!parameter) return;
    ShaderParameterDecl* p = FindOrMakeParameter(*parameter);
    if (!p) return;
    if (key && value) p->properties[*key] = *value;
}

void ByteArrayShaderReader::DeclareTexture(const std::optional<std::string>& name, uint8_t index, uint8_t channels) {
    if (!name) return;
    if (m_declarations.FindParameter(*name) || m_declarations.metadata.count(*name) != 0) {
        m_conflict = true;
        StopParse();
        return;
    }
    ShaderInputDecl* input = m_declarations.FindInput(*name);
    if (!input) {
        m_declarations.inputs.push_back({});
        input = &m_declarations.inputs.back();
        input->name = *name;
    }
    input->index = index;
    input->channels = channels;
}

void ByteArrayShaderReader::DeclareParameter(const std::string& name, uint8_t mask, uint8_t type,
                                             uint32_t firstValueRecord, int32_t ordinal) {
    ShaderParameterDecl* p = FindOrMakeParameter(name);
    if (!p) return;
    ShaderParameterDecl made;
    if (!p->declared) {
        made = *p;
        for (auto it = m_undeclared.begin(); it != m_undeclared.end(); ++it) {
            if (it->name == name) {
                m_undeclared.erase(it);
                break;
            }
        }
        m_declarations.parameters.push_back(made);
        p = &m_declarations.parameters.back();
        p->declared = true;
    }
    p->mask = mask;
    p->firstValueRecord = static_cast<int32_t>(firstValueRecord);
    p->ordinal = ordinal;
    if (const char* typeName = ShaderTypeName(type)) p->type = typeName;
}

void ByteArrayShaderReader::SetParameterMetadataValues(const std::string& parameter, uint8_t type,
                                                       const std::vector<float>* floats,
                                                       const std::vector<int32_t>* ints,
                                                       const std::optional<std::string>& key) {
    (void)type;
    ShaderParameterDecl* p = FindOrMakeParameter(parameter);
    if (!p) return;
    std::vector<double> values;
    if (floats) values.assign(floats->begin(), floats->end());
    if (ints) values.assign(ints->begin(), ints->end());
    if (!key)
        p->value = values;
    else
        p->properties[*key] = values;
}

int ByteArrayShaderReader::CheckInputs(bool checkOutput, int suppliedCount, bool requireFourChannels,
                                       std::string* failedInput) const {
    const SsmirInstruction* program = GetProgram();
    if (checkOutput) {
        uint32_t outputType = program ? program->b : 0;
        if (!(outputType == 4 || (outputType == 3 && !requireFourChannels))) return kShaderErrorOutputType;
    }
    int counted = 0;
    auto fail = [&](int error, const std::string& name) {
        if (failedInput) *failedInput = name;
        return error;
    };
    for (const ShaderInputDecl& input : m_declarations.inputs) {
        if (suppliedCount != 0 && input.index < suppliedCount) {
            if (!(input.channels == 4 || (input.channels == 3 && !requireFourChannels))) {
                return fail(kShaderErrorInputChannels, input.name);
            }
        } else {
            const ShaderInputValue& v = input.input;
            switch (v.kind) {
            case ShaderInputValue::Kind::Bitmap: break;
            case ShaderInputValue::Kind::ByteArray:
            case ShaderInputValue::Kind::Vector: {
                if (v.width < 1 || v.height < 1) return fail(kShaderErrorInputSize, input.name);
                if (v.width > kMaxInputSide || v.height > kMaxInputSide || input.channels > kMaxInputChannels) {
                    return fail(kShaderErrorInputTooLarge, input.name);
                }
                uint64_t values =
                    uint64_t(v.width) * uint64_t(v.height) * uint64_t(input.channels < 0 ? 0 : input.channels);
                uint64_t needed = v.kind == ShaderInputValue::Kind::ByteArray ? values * 4 : values;
                if (v.length < needed) return fail(kShaderErrorInputTooSmall, input.name);
                break;
            }
            default: return fail(kShaderErrorInputMissing, input.name);
            }
        }
        ++counted;
    }
    if (suppliedCount != 0 && counted < suppliedCount) return kShaderErrorInputCount;
    if (program && static_cast<uint32_t>(counted) < program->d) return kShaderErrorInputCount;
    if (counted >= kMaxInputs + 1) return kShaderErrorBadByteCode;
    return 0;
}
