#include "core/Bitmap3D/testing/PixasmAssembler.h"

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>

#include "core/Bitmap3D/Pixasm.h"

namespace {

struct Line {
    int number;
    std::string text;
};

[[noreturn]] void Error(const Line& line, const std::string& what) {
    throw PixasmSyntaxError("line " + std::to_string(line.number) + ": " + what + " in \"" + line.text + "\"");
}

std::string Trim(std::string s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Register names: vertex and fragment spellings of each type, then the internal types.
const std::map<std::string, uint8_t>& RegisterNames() {
    static const std::map<std::string, uint8_t> names = {
        {"va", kPixasmAttribute},       {"vc", kPixasmConstant},        {"fc", kPixasmConstant},
        {"vt", kPixasmTemporary},       {"ft", kPixasmTemporary},       {"op", kPixasmOutput},
        {"oc", kPixasmOutput},          {"v", kPixasmVarying},          {"fs", kPixasmSampler},
        {"od", kPixasmDepthOutput},     {"xc", kPixasmExtraConstant},   {"st", kPixasmScratchTemporary},
        {"it", kPixasmInlineTemporary}, {"ar", kPixasmAddressRegister},
    };
    return names;
}

int Component(const Line& line, char c) {
    switch (c) {
    case 'x':
    case 'r': return 0;
    case 'y':
    case 'g': return 1;
    case 'z':
    case 'b': return 2;
    case 'w':
    case 'a': return 3;
    default: Error(line, std::string("bad component '") + c + "'");
    }
}

uint8_t Swizzle(const Line& line, const std::string& s) {
    if (s.empty() || s.size() > 4) Error(line, "bad swizzle");
    uint8_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint8_t(Component(line, s[std::min<size_t>(i, s.size() - 1)]) << (2 * i));
    return value;
}

uint8_t Mask(const Line& line, const std::string& s) {
    uint8_t mask = 0;
    for (char c : s) mask |= uint8_t(1 << Component(line, c));
    return mask;
}

// "vt3" or "t2:5" (raw type 2, number 5) into type and number.
void Register(const Line& line, const std::string& s, uint8_t& type, uint32_t& number) {
    size_t colon = s.find(':');
    if (s.size() > 1 && s[0] == 't' && colon != std::string::npos) {
        type = uint8_t(std::stoul(s.substr(1, colon - 1)));
        number = uint32_t(std::stoul(s.substr(colon + 1)));
        return;
    }
    size_t digits = s.find_first_of("0123456789");
    std::string name = s.substr(0, digits);
    auto it = RegisterNames().find(name);
    if (it == RegisterNames().end()) Error(line, "unknown register '" + s + "'");
    type = it->second;
    number = digits == std::string::npos ? 0 : uint32_t(std::stoul(s.substr(digits)));
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// "fs0 <2d,linear,mipnone,repeat>" into the 64-bit sampler source.
uint64_t SamplerSource(const Line& line, uint32_t number, const std::string& settings) {
    static const std::map<std::string, std::pair<int, int>> keywords = {
        {"2d", {44, 0}},
        {"cube", {44, 1}},
        {"3d", {44, 2}},
        {"clamp", {52, 0}},
        {"repeat", {52, 1}},
        {"clamp_u_repeat_v", {52, 2}},
        {"repeat_u_clamp_v", {52, 3}},
        {"mipnone", {56, 0}},
        {"mipnearest", {56, 1}},
        {"miplinear", {56, 2}},
        {"nearest", {60, 0}},
        {"linear", {60, 1}},
        {"anisotropic2x", {60, 2}},
        {"anisotropic4x", {60, 3}},
        {"anisotropic8x", {60, 4}},
        {"anisotropic16x", {60, 5}},
    };
    static const std::map<std::string, int> numbered = {
        {"lod", 16}, {"format", 40}, {"dim", 44}, {"special", 48}, {"wrap", 52}, {"mip", 56}, {"filter", 60},
    };
    uint64_t raw = (number & 0xFFFF) | uint64_t(kPixasmSampler) << 32;
    std::stringstream in(settings);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = Trim(item);
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            auto it = numbered.find(Trim(item.substr(0, eq)));
            if (it == numbered.end()) Error(line, "unknown sampler field '" + item + "'");
            int64_t value = std::stoll(item.substr(eq + 1));
            uint64_t width = it->second == 16 ? 0xFF : 0xF;
            raw = (raw & ~(width << it->second)) | (uint64_t(value) & width) << it->second;
            continue;
        }
        auto it = keywords.find(item);
        if (it == keywords.end()) Error(line, "unknown sampler setting '" + item + "'");
        raw = (raw & ~(uint64_t(15) << it->second.first)) | uint64_t(it->second.second) << it->second.first;
    }
    return raw;
}

// One source operand into its 8 bytes.
void Source(const Line& line, std::string s, uint8_t* out) {
    s = Trim(s);
    size_t angle = s.find('<');
    if (angle != std::string::npos) {
        size_t close = s.find('>', angle);
        if (close == std::string::npos) Error(line, "unclosed sampler settings");
        uint8_t type;
        uint32_t number;
        Register(line, Trim(s.substr(0, angle)), type, number);
        if (type != kPixasmSampler) Error(line, "settings on a non-sampler");
        Put64(out, SamplerSource(line, number, s.substr(angle + 1, close - angle - 1)));
        return;
    }
    size_t bracket = s.find('[');
    if (bracket != std::string::npos) {
        // vc[vt0.x+3].xyzw: the index register, its component and the offset.
        size_t close = s.find(']', bracket);
        if (close == std::string::npos) Error(line, "unclosed index");
        uint8_t type, indexType;
        uint32_t unused, indexNumber;
        Register(line, s.substr(0, bracket), type, unused);
        std::string inside = s.substr(bracket + 1, close - bracket - 1);
        int offset = 0;
        size_t plus = inside.find('+');
        if (plus != std::string::npos) {
            offset = std::stoi(inside.substr(plus + 1));
            inside = Trim(inside.substr(0, plus));
        }
        size_t dot = inside.find('.');
        if (dot == std::string::npos || dot + 2 != inside.size()) Error(line, "index needs one component");
        Register(line, inside.substr(0, dot), indexType, indexNumber);
        std::string rest = s.substr(close + 1);
        uint8_t swizzle = rest.size() > 1 && rest[0] == '.' ? Swizzle(line, rest.substr(1)) : kPixasmIdentitySwizzle;
        Put16(out, indexNumber);
        out[2] = uint8_t(offset);
        out[3] = swizzle;
        out[4] = type;
        out[5] = indexType;
        out[6] = uint8_t(Component(line, inside[dot + 1]));
        out[7] = 0x80;
        return;
    }
    size_t dot = s.find('.');
    uint8_t type;
    uint32_t number;
    Register(line, s.substr(0, dot), type, number);
    Put16(out, number);
    out[3] = dot == std::string::npos ? kPixasmIdentitySwizzle : Swizzle(line, s.substr(dot + 1));
    out[4] = type;
}

// Operands split at commas outside brackets.
std::vector<std::string> Operands(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    int nesting = 0;
    for (char c : text) {
        if (c == '[' || c == '<') ++nesting;
        if (c == ']' || c == '>') --nesting;
        if (c == ',' && nesting == 0) {
            parts.push_back(Trim(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!Trim(part).empty()) parts.push_back(Trim(part));
    return parts;
}

uint32_t Opcode(const Line& line, const std::string& name) {
    if (name.rfind("op", 0) == 0 && name.size() > 2 && std::isdigit(static_cast<unsigned char>(name[2])))
        return uint32_t(std::stoul(name.substr(2)));
    for (const PixasmOpcodeInfo& info : kPixasmOpcodes)
        if (name == info.name && name != "___") return info.opcode;
    Error(line, "unknown opcode '" + name + "'");
}

bool HasDestination(uint32_t op) { return !((op >= kPixasmIfe && op <= 38) || op == kPixasmKil || op == kPixasmSgn); }

}  // namespace

std::vector<uint8_t> AssemblePixasm(const std::string& text) {
    std::vector<uint8_t> out;
    std::stringstream in(text);
    std::string raw;
    Line line{0, {}};
    bool header = false;
    while (std::getline(in, raw)) {
        ++line.number;
        line.text = raw;
        std::string s = raw;
        for (const char* comment : {";", "//"})
            if (size_t at = s.find(comment); at != std::string::npos) s = s.substr(0, at);
        s = Trim(s);
        if (s.empty()) continue;
        std::string word = s.substr(0, s.find_first_of(" \t"));
        std::string rest = Trim(s.substr(word.size()));
        if (!header) {
            if (word != "vertex" && word != "fragment")
                Error(line, "the first line is 'vertex' or 'fragment' [version]");
            uint32_t version = rest.empty() ? 1 : uint32_t(std::stoul(rest));
            out = {kPixasmMagic, 0, 0, 0, 0, kPixasmShaderTypeTag, uint8_t(word == "vertex" ? 0 : 1)};
            Put32(out.data() + 1, version);
            header = true;
            continue;
        }
        uint32_t op = Opcode(line, word);
        uint8_t token[kPixasmTokenSize] = {};
        Put32(token, op);
        std::vector<std::string> operands = Operands(rest);
        size_t next = 0;
        if (op >= kPixasmOpcodeCount || HasDestination(op)) {
            if (operands.empty()) Error(line, "missing destination");
            std::string d = operands[next++];
            size_t dot = d.find('.');
            uint8_t type;
            uint32_t number;
            Register(line, d.substr(0, dot), type, number);
            Put16(token + 4, number);
            token[6] = dot == std::string::npos ? 15 : Mask(line, d.substr(dot + 1));
            token[7] = type;
        }
        if (operands.size() - next > 2) Error(line, "too many operands");
        for (int i = 0; next < operands.size(); ++i, ++next) Source(line, operands[next], token + 8 + 8 * i);
        out.insert(out.end(), token, token + kPixasmTokenSize);
    }
    if (!header) throw PixasmSyntaxError("empty program");
    return out;
}
