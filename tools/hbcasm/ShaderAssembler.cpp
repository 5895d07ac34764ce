#include "hbcasm/ShaderAssembler.h"

#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace hbcasm {
namespace {

// clang-format off
const std::map<std::string, uint8_t> kOpcodes = {
    {"nop", 0x00}, {"add", 0x01}, {"sub", 0x02}, {"mul", 0x03}, {"rcp", 0x04}, {"div", 0x05},
    {"atan2", 0x06}, {"pow", 0x07}, {"mod", 0x08}, {"min", 0x09}, {"max", 0x0A}, {"step", 0x0B},
    {"sin", 0x0C}, {"cos", 0x0D}, {"tan", 0x0E}, {"asin", 0x0F}, {"acos", 0x10}, {"atan", 0x11},
    {"exp", 0x12}, {"exp2", 0x13}, {"log", 0x14}, {"log2", 0x15}, {"sqrt", 0x16}, {"rsqrt", 0x17},
    {"abs", 0x18}, {"sign", 0x19}, {"floor", 0x1A}, {"ceil", 0x1B}, {"fract", 0x1C}, {"mov", 0x1D},
    {"ftoi", 0x1E}, {"itof", 0x1F}, {"mmul", 0x20}, {"vmmul", 0x21}, {"mvmul", 0x22},
    {"normalize", 0x23}, {"length", 0x24}, {"distance", 0x25}, {"dot", 0x26}, {"cross", 0x27},
    {"alleq", 0x28}, {"anyneq", 0x29}, {"lt", 0x2A}, {"le", 0x2B}, {"not", 0x2C}, {"and", 0x2D},
    {"or", 0x2E}, {"xor", 0x2F}, {"texn", 0x30}, {"texb", 0x31}, {"ldc", 0x32}, {"select", 0x33},
    {"if", 0x34}, {"else", 0x35}, {"endif", 0x36}, {"ftob", 0x37}, {"btof", 0x38}, {"itob", 0x39},
    {"btoi", 0x3A}, {"eq", 0x3B}, {"ne", 0x3C}, {"any", 0x3D}, {"all", 0x3E},
};
const std::map<std::string, uint8_t> kTypes = {
    {"float", 1}, {"float2", 2}, {"float3", 3}, {"float4", 4}, {"matrix2x2", 5}, {"matrix3x3", 6},
    {"matrix4x4", 7}, {"int", 8}, {"int2", 9}, {"int3", 10}, {"int4", 11}, {"string", 12},
    {"bool", 13}, {"bool2", 14}, {"bool3", 15}, {"bool4", 16},
};
const int kTypeCounts[] = {0, 1, 2, 3, 4, 4, 9, 16, 1, 2, 3, 4, 0, 1, 2, 3, 4};
// clang-format on

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Splits a line into words; quoted strings (with \n, \t, \\, \", \xHH) stay one word, marked by a
// leading quote; commas separate like spaces.
std::vector<std::string> Tokenize(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++i;
        } else if (c == ';' || c == '#') {
            break;
        } else if (c == '"') {
            std::string word = "\"";
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    if (e == 'n')
                        word += '\n';
                    else if (e == 't')
                        word += '\t';
                    else if (e == 'x' && i + 1 < line.size() + 1) {
                        std::string hex = line.substr(i, 2);
                        i += hex.size();
                        word += static_cast<char>(std::strtoul(hex.c_str(), nullptr, 16));
                    } else
                        word += e;
                } else {
                    word += d;
                }
            }
            if (!closed) throw Error("unterminated string");
            words.push_back(word);
        } else {
            size_t start = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != ',') ++i;
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

bool IsString(const std::string& word) { return !word.empty() && word[0] == '"'; }

std::string StringValue(const std::string& word) {
    if (!IsString(word)) throw Error("a quoted string expected, not '" + word + "'");
    return word.substr(1);
}

long long Integer(const std::string& word, long long low, long long high) {
    char* end = nullptr;
    long long v = std::strtoll(word.c_str(), &end, 0);
    if (word.empty() || *end != 0) throw Error("a number expected, not '" + word + "'");
    if (v < low || v > high) throw Error("number out of range: " + word);
    return v;
}

float Float(const std::string& word) {
    char* end = nullptr;
    float v = std::strtof(word.c_str(), &end);
    if (word.empty() || *end != 0) throw Error("a number expected, not '" + word + "'");
    return v;
}

uint8_t Type(const std::string& word) {
    auto it = kTypes.find(word);
    if (it != kTypes.end()) return it->second;
    return static_cast<uint8_t>(Integer(word, 0, 255));
}

int Component(char c) {
    switch (c) {
    case 'x':
    case 'r': return 0;
    case 'y':
    case 'g': return 1;
    case 'z':
    case 'b': return 2;
    case 'w':
    case 'a': return 3;
    default: throw Error(std::string("not a component: ") + c);
    }
}

// A register with an optional component list: f3, i0.xy, f1.wzyx.
struct Operand {
    uint16_t reg = 0;
    bool hasComponents = false;
    std::vector<int> components;
};

Operand ParseOperand(const std::string& word) {
    Operand o;
    if (word.size() < 2 || (word[0] != 'f' && word[0] != 'i')) throw Error("not a register: '" + word + "'");
    size_t dot = word.find('.');
    long long n = Integer(word.substr(1, dot == std::string::npos ? std::string::npos : dot - 1), 0, 0x7FFF);
    o.reg = static_cast<uint16_t>(n | (word[0] == 'i' ? 0x8000 : 0));
    if (dot != std::string::npos) {
        o.hasComponents = true;
        std::string list = word.substr(dot + 1);
        if (list.empty() || list.size() > 4) throw Error("one to four components expected in '" + word + "'");
        for (char c : list) o.components.push_back(Component(c));
    }
    return o;
}

uint8_t MaskOf(const Operand& o, uint8_t fallback) {
    if (!o.hasComponents) return fallback;
    uint8_t mask = 0;
    int last = -1;
    for (int c : o.components) {
        if (c <= last) throw Error("write-mask components must be in the order x, y, z, w");
        last = c;
        mask = static_cast<uint8_t>(mask | (8 >> c));
    }
    return mask;
}

uint8_t SwizzleOf(const std::vector<int>& components) {
    uint8_t s = 0;
    for (int i = 0; i < 4; ++i) {
        int c = i < static_cast<int>(components.size()) ? components[i] : i;
        s = static_cast<uint8_t>(s | (c << (6 - 2 * i)));
    }
    return s;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t bits = std::bit_cast<uint32_t>(f);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

void PutCString(std::vector<uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Values of an annotation or default: numbers for the numeric types, one string for type 12.
void PutValues(std::vector<uint8_t>& out, uint8_t type, const std::vector<std::string>& words, size_t from) {
    if (type == 12) {
        if (words.size() != from + 1) throw Error("one string value expected");
        PutCString(out, StringValue(words[from]));
        return;
    }
    int n = type <= 16 ? kTypeCounts[type] : 0;
    if (words.size() - from != static_cast<size_t>(n)) throw Error("the type takes " + std::to_string(n) + " values");
    for (int i = 0; i < n; ++i) {
        if (type <= 7)
            PutFloat(out, Float(words[from + i]));
        else
            Put16(out, static_cast<uint32_t>(Integer(words[from + i], -32768, 65535)));
    }
}

void AssembleLine(const std::vector<std::string>& w, std::vector<uint8_t>& out) {
    const std::string& head = w[0];
    if (head == "bytes") {
        for (size_t i = 1; i < w.size(); ++i) out.push_back(static_cast<uint8_t>(Integer("0x" + w[i], 0, 255)));
        return;
    }
    if (head == "version") {
        if (w.size() != 2) throw Error("version N");
        out.push_back(0xA5);
        uint32_t v = static_cast<uint32_t>(Integer(w[1], 0, 0xFFFFFFFFLL));
        Put16(out, v & 0xFFFF);
        Put16(out, v >> 16);
        return;
    }
    if (head == "kernel") {
        if (w.size() != 2) throw Error("kernel \"name\"");
        std::string name = StringValue(w[1]);
        if (name.size() > 0xFFFF) throw Error("kernel name too long");
        out.push_back(0xA4);
        Put16(out, static_cast<uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        return;
    }
    if (head == "meta") {
        // meta "key" "text"  |  meta "key" int N
        if (w.size() == 3) {
            out.push_back(0xA0);
            out.push_back(12);
            PutCString(out, StringValue(w[1]));
            PutCString(out, StringValue(w[2]));
        } else if (w.size() == 4) {
            out.push_back(0xA0);
            out.push_back(Type(w[2]));
            PutCString(out, StringValue(w[1]));
            Put16(out, static_cast<uint32_t>(Integer(w[3], 0, 65535)));
        } else {
            throw Error("meta \"key\" \"text\" or meta \"key\" int N");
        }
        return;
    }
    if (head == "param") {
        // param in|out|N type register[.mask] "name"
        if (w.size() != 5) throw Error("param in|out type register \"name\"");
        uint8_t qualifier = w[1] == "in" ? 1 : w[1] == "out" ? 2 : static_cast<uint8_t>(Integer(w[1], 0, 255));
        Operand r = ParseOperand(w[3]);
        out.push_back(0xA1);
        out.push_back(qualifier);
        out.push_back(Type(w[2]));
        Put16(out, r.reg);
        out.push_back(MaskOf(r, 0x0F));
        PutCString(out, StringValue(w[4]));
        return;
    }
    if (head == "parammeta") {
        // parammeta type "key" values...
        if (w.size() < 3) throw Error("parammeta type \"key\" values");
        uint8_t type = Type(w[1]);
        out.push_back(0xA2);
        out.push_back(type);
        PutCString(out, StringValue(w[2]));
        PutValues(out, type, w, 3);
        return;
    }
    if (head == "texture") {
        if (w.size() != 4) throw Error("texture index channels \"name\"");
        out.push_back(0xA3);
        out.push_back(static_cast<uint8_t>(Integer(w[1], 0, 255)));
        out.push_back(static_cast<uint8_t>(Integer(w[2], 0, 255)));
        PutCString(out, StringValue(w[3]));
        return;
    }

    // Instructions: mnemonic[.m2|.m3|.m4] operands.
    std::string name = head;
    uint8_t matrix = 0;
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        std::string suffix = name.substr(dot + 1);
        name = name.substr(0, dot);
        if (suffix == "m2")
            matrix = 1;
        else if (suffix == "m3")
            matrix = 2;
        else if (suffix == "m4")
            matrix = 3;
        else
            throw Error("unknown suffix ." + suffix);
    }
    auto it = kOpcodes.find(name);
    if (it == kOpcodes.end()) throw Error("unknown mnemonic '" + head + "'");
    uint8_t op = it->second;
    uint8_t record[8] = {op, 0, 0, 0, 0, 0, 0, 0};
    auto setDst = [&](const Operand& d, uint8_t mask) {
        record[1] = static_cast<uint8_t>(d.reg);
        record[2] = static_cast<uint8_t>(d.reg >> 8);
        record[3] = static_cast<uint8_t>(mask << 4 | matrix << 2);
    };
    auto setSize = [&](size_t size) {
        if (size < 1 || size > 4) throw Error("source size must be 1 to 4");
        record[3] = static_cast<uint8_t>((record[3] & 0xFC) | (size - 1));
    };
    auto setSrc = [&](const Operand& s, size_t defaultSize) {
        record[4] = static_cast<uint8_t>(s.reg);
        record[5] = static_cast<uint8_t>(s.reg >> 8);
        record[6] = SwizzleOf(s.components);
        setSize(s.hasComponents ? s.components.size() : defaultSize);
    };

    if (op == 0x35 || op == 0x36 || (op == 0x00 && w.size() == 1)) {
        if (w.size() != 1) throw Error(name + " takes no operands");
        if (op == 0x00) record[3] = 0x80;  // one written component from a one-component source
        out.insert(out.end(), record, record + 8);
        return;
    }
    if (op == 0x34) {
        if (w.size() != 2) throw Error("if condition");
        Operand c = ParseOperand(w[1]);
        record[4] = static_cast<uint8_t>(c.reg);
        record[5] = static_cast<uint8_t>(c.reg >> 8);
        record[6] = SwizzleOf(c.components);
        out.insert(out.end(), record, record + 8);
        return;
    }
    if (op == 0x32) {
        if (w.size() != 3) throw Error("ldc register value");
        Operand d = ParseOperand(w[1]);
        setDst(d, MaskOf(d, matrix ? 0 : 0x0F));
        if (d.reg & 0x8000) {
            uint32_t v = static_cast<uint32_t>(Integer(w[2], 0, 65535));
            record[4] = static_cast<uint8_t>(v);
            record[5] = static_cast<uint8_t>(v >> 8);
        } else {
            uint32_t bits = w[2].rfind("bits:", 0) == 0
                                ? static_cast<uint32_t>(Integer(w[2].substr(5), 0, 0xFFFFFFFFLL))
                                : std::bit_cast<uint32_t>(Float(w[2]));
            for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
        }
        out.insert(out.end(), record, record + 8);
        return;
    }
    if (op == 0x33) {
        if (w.size() != 5) throw Error("select destination, condition, ifTrue, ifFalse");
        Operand d = ParseOperand(w[1]);
        Operand c = ParseOperand(w[2]);
        Operand t = ParseOperand(w[3]);
        Operand f = ParseOperand(w[4]);
        uint8_t mask = MaskOf(d, 0x0F);
        int count = std::popcount(static_cast<unsigned>(mask));
        if (count == 0) throw Error("select writes at least one component");
        setDst(d, mask);
        setSrc(c, 1);
        record[3] = static_cast<uint8_t>(record[3] & 0xFC);  // one-component condition
        out.insert(out.end(), record, record + 8);
        uint8_t extra[8] = {static_cast<uint8_t>(t.reg), static_cast<uint8_t>(t.reg >> 8),
                            SwizzleOf(t.components),     static_cast<uint8_t>((count - 1) << 6),
                            static_cast<uint8_t>(f.reg), static_cast<uint8_t>(f.reg >> 8),
                            SwizzleOf(f.components),     static_cast<uint8_t>((count - 1) << 6)};
        out.insert(out.end(), extra, extra + 8);
        return;
    }
    bool sampling = op == 0x30 || op == 0x31;
    if (w.size() != (sampling ? 4u : 3u)) {
        throw Error(name + (sampling ? " destination, coordinate, tN" : " destination, source"));
    }
    Operand d = ParseOperand(w[1]);
    Operand s = ParseOperand(w[2]);
    uint8_t mask = MaskOf(d, matrix ? 0 : 0x0F);
    setDst(d, mask);
    setSrc(s, matrix ? 1 : std::max(1, std::popcount(static_cast<unsigned>(mask))));
    if (sampling) {
        if (w[3].size() < 2 || w[3][0] != 't') throw Error("texture operand tN expected");
        record[7] = static_cast<uint8_t>(Integer(w[3].substr(1), 0, 255));
    }
    out.insert(out.end(), record, record + 8);
}

}  // namespace

bool AssembleShader(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        try {
            std::vector<std::string> words = Tokenize(line);
            if (!words.empty()) AssembleLine(words, out);
        } catch (const std::exception& e) {
            error = "line " + std::to_string(number) + ": " + e.what();
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> AssembleShaderOrThrow(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    if (!AssembleShader(text, out, error)) throw std::runtime_error(error);
    return out;
}

}  // namespace hbcasm
