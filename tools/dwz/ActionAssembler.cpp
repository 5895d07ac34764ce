#include "dwz/ActionAssembler.h"

#include <cstring>
#include <map>
#include <sstream>

#include "core/splay/DwzTags.h"

namespace {

struct Op {
    const char* name;
    uint8_t code;
};

// Actions without data.
constexpr Op kPlainOps[] = {
    {"nextFrame", 0x04},     {"previousFrame", 0x05}, {"play", 0x06},          {"stop", 0x07},
    {"toggleQuality", 0x08}, {"stopSounds", 0x09},    {"add", 0x0A},           {"subtract", 0x0B},
    {"multiply", 0x0C},      {"divide", 0x0D},        {"equals", 0x0E},        {"less", 0x0F},
    {"and", 0x10},           {"or", 0x11},            {"not", 0x12},           {"stringEquals", 0x13},
    {"stringLength", 0x14},  {"stringExtract", 0x15}, {"pop", 0x17},           {"toInteger", 0x18},
    {"getVariable", 0x1C},   {"setVariable", 0x1D},   {"setTarget2", 0x20},    {"stringAdd", 0x21},
    {"getProperty", 0x22},   {"setProperty", 0x23},   {"cloneSprite", 0x24},   {"removeSprite", 0x25},
    {"trace", 0x26},         {"startDrag", 0x27},     {"endDrag", 0x28},       {"stringLess", 0x29},
    {"throw", 0x2A},         {"castOp", 0x2B},        {"implementsOp", 0x2C},  {"randomNumber", 0x30},
    {"mbStringLength", 0x31}, {"charToAscii", 0x32},  {"asciiToChar", 0x33},   {"getTime", 0x34},
    {"mbStringExtract", 0x35}, {"mbCharToAscii", 0x36}, {"mbAsciiToChar", 0x37}, {"delete", 0x3A},
    {"delete2", 0x3B},       {"defineLocal", 0x3C},   {"callFunction", 0x3D},  {"return", 0x3E},
    {"modulo", 0x3F},        {"newObject", 0x40},     {"defineLocal2", 0x41},  {"initArray", 0x42},
    {"initObject", 0x43},    {"typeOf", 0x44},        {"targetPath", 0x45},    {"enumerate", 0x46},
    {"add2", 0x47},          {"less2", 0x48},         {"equals2", 0x49},       {"toNumber", 0x4A},
    {"toString", 0x4B},      {"pushDuplicate", 0x4C}, {"stackSwap", 0x4D},     {"getMember", 0x4E},
    {"setMember", 0x4F},     {"increment", 0x50},     {"decrement", 0x51},     {"callMethod", 0x52},
    {"newMethod", 0x53},     {"instanceOf", 0x54},    {"enumerate2", 0x55},    {"bitAnd", 0x60},
    {"bitOr", 0x61},         {"bitXor", 0x62},        {"bitLShift", 0x63},     {"bitRShift", 0x64},
    {"bitURShift", 0x65},    {"strictEquals", 0x66},  {"greater", 0x67},       {"stringGreater", 0x68},
    {"extends", 0x69},       {"call", 0x9E},
};

constexpr uint8_t kGotoFrame = 0x81;
constexpr uint8_t kGetURL = 0x83;
constexpr uint8_t kStoreRegister = 0x87;
constexpr uint8_t kConstantPool = 0x88;
constexpr uint8_t kWaitForFrame = 0x8A;
constexpr uint8_t kSetTarget = 0x8B;
constexpr uint8_t kGoToLabel = 0x8C;
constexpr uint8_t kPush = 0x96;
constexpr uint8_t kJump = 0x99;
constexpr uint8_t kGetURL2 = 0x9A;
constexpr uint8_t kIf = 0x9D;
constexpr uint8_t kGotoFrame2 = 0x9F;
constexpr uint8_t kDefineFunction2 = 0x8E;
constexpr uint8_t kTry = 0x8F;
constexpr uint8_t kWith = 0x94;
constexpr uint8_t kDefineFunction = 0x9B;
constexpr uint8_t kStoreRegisterFlag = 0x04;  // try: the catch value goes to a register
constexpr int32_t kBranchLength = 2 + 3;  // header and s16 offset

// Push entry types.
constexpr uint8_t kPushString = 0, kPushFloat = 1, kPushNull = 2, kPushUndefined = 3, kPushRegister = 4,
                  kPushBoolean = 5, kPushDouble = 6, kPushInteger = 7, kPushConstant8 = 8, kPushConstant16 = 9;

// A 16-bit field worked out in the second pass: label `to` minus label `from`, or minus the end of
// the action when `from` is empty.
struct Fixup {
    size_t at = 0;
    std::string to;
    std::string from;
};

struct Line {
    int32_t number;
    std::vector<std::string> words;  // strings keep their quotes
};

void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

bool Tokenize(const std::string& text, int32_t number, Line* line, std::string* error) {
    line->number = number;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '#') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '"') {
            std::string word = "\"";
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                word += text[i++];
            }
            if (i == text.size()) {
                *error = "line " + std::to_string(number) + ": unterminated string";
                return false;
            }
            ++i;
            line->words.push_back(word);
            continue;
        }
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '#' && text[i] != '\r') ++i;
        line->words.push_back(text.substr(start, i - start));
    }
    return true;
}

bool IsString(const std::string& w) { return !w.empty() && w[0] == '"'; }

class Assembler {
public:
    std::string error;

    bool Fail(const Line& line, const std::string& what) {
        error = "line " + std::to_string(line.number) + ": " + what;
        return false;
    }

    bool Number(const Line& line, const std::string& word, int64_t low, int64_t high, int64_t* out) {
        char* end = nullptr;
        long long v = std::strtoll(word.c_str(), &end, 0);
        if (word.empty() || *end != 0 || v < low || v > high) return Fail(line, "bad number " + word);
        *out = v;
        return true;
    }

    bool PushEntry(const Line& line, const std::string& w, std::vector<uint8_t>* data) {
        if (IsString(w)) {
            data->push_back(kPushString);
            data->insert(data->end(), w.begin() + 1, w.end());
            data->push_back(0);
        } else if (w == "null") {
            data->push_back(kPushNull);
        } else if (w == "undefined") {
            data->push_back(kPushUndefined);
        } else if (w == "true" || w == "false") {
            data->push_back(kPushBoolean);
            data->push_back(w == "true");
        } else if (w.rfind("reg:", 0) == 0) {
            int64_t r = 0;
            if (!Number(line, w.substr(4), 0, 255, &r)) return false;
            data->push_back(kPushRegister);
            data->push_back(static_cast<uint8_t>(r));
        } else if (w.rfind("c:", 0) == 0) {
            int64_t c = 0;
            if (!Number(line, w.substr(2), 0, 0xFFFF, &c)) return false;
            data->push_back(c > 0xFF ? kPushConstant16 : kPushConstant8);
            if (c > 0xFF) Put16(data, static_cast<uint32_t>(c));
            else data->push_back(static_cast<uint8_t>(c));
        } else if (w.rfind("float:", 0) == 0) {
            float f = std::strtof(w.c_str() + 6, nullptr);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            data->push_back(kPushFloat);
            Put32(data, bits);
        } else if (w.rfind("double:", 0) == 0) {
            double d = std::strtod(w.c_str() + 7, nullptr);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            data->push_back(kPushDouble);
            Put32(data, static_cast<uint32_t>(bits >> 32));  // high word first
            Put32(data, static_cast<uint32_t>(bits));
        } else {
            int64_t v = 0;
            if (!Number(line, w, INT32_MIN, INT32_MAX, &v)) return false;
            data->push_back(kPushInteger);
            Put32(data, static_cast<uint32_t>(v));
        }
        return true;
    }

    // The data of one action, its code in *code; branches leave their offset to the second pass.
    std::vector<Fixup> fixups;

    void Size(std::vector<uint8_t>* data, const std::string& to, const std::string& from = "") {
        fixups.push_back(Fixup{data->size(), to, from});
        Put16(data, 0);
    }

    bool Encode(const Line& line, uint8_t* code, std::vector<uint8_t>* data, std::string* target) {
        fixups.clear();
        const std::string& op = line.words[0];
        size_t args = line.words.size() - 1;
        auto arg = [&](size_t i) -> const std::string& { return line.words[i + 1]; };
        for (const Op& plain : kPlainOps) {
            if (op != plain.name) continue;
            if (args != 0) return Fail(line, op + " takes nothing");
            *code = plain.code;
            return true;
        }
        int64_t v = 0;
        if (op == "push") {
            *code = kPush;
            if (args == 0) return Fail(line, "push takes entries");
            for (size_t i = 0; i < args; ++i)
                if (!PushEntry(line, arg(i), data)) return false;
        } else if (op == "constantPool") {
            *code = kConstantPool;
            Put16(data, static_cast<uint32_t>(args));
            for (size_t i = 0; i < args; ++i) {
                if (!IsString(arg(i))) return Fail(line, "constantPool takes strings");
                data->insert(data->end(), arg(i).begin() + 1, arg(i).end());
                data->push_back(0);
            }
        } else if (op == "jump" || op == "if") {
            *code = op == "jump" ? kJump : kIf;
            if (args != 1) return Fail(line, op + " takes a label");
            *target = arg(0);
            Put16(data, 0);
        } else if (op == "gotoFrame" || op == "storeRegister" || op == "getURL2" || op == "gotoFrame2") {
            if (args != 1) return Fail(line, op + " takes a number");
            bool wide = op == "gotoFrame";
            if (!Number(line, arg(0), 0, wide ? 0xFFFF : 0xFF, &v)) return false;
            *code = op == "gotoFrame" ? kGotoFrame : op == "storeRegister" ? kStoreRegister
                    : op == "getURL2"  ? kGetURL2 : kGotoFrame2;
            if (wide) Put16(data, static_cast<uint32_t>(v));
            else data->push_back(static_cast<uint8_t>(v));
        } else if (op == "defineFunction" || op == "defineFunction2") {
            // defineFunction "name" "param"... end
            // defineFunction2 "name" registers flags register "param"... end
            bool two = op == "defineFunction2";
            size_t first = two ? 3 : 1;
            if (args < first + 1 || !IsString(arg(0))) return Fail(line, op + " takes a name, its parameters and an end label");
            size_t params = args - first - 1;
            if (two && params % 2 != 0) return Fail(line, op + " takes register and name pairs");
            *code = two ? kDefineFunction2 : kDefineFunction;
            data->insert(data->end(), arg(0).begin() + 1, arg(0).end());
            data->push_back(0);
            Put16(data, static_cast<uint32_t>(two ? params / 2 : params));
            if (two) {
                int64_t registers = 0, flags = 0;
                if (!Number(line, arg(1), 0, 255, &registers) || !Number(line, arg(2), 0, 0xFFFF, &flags)) return false;
                data->push_back(static_cast<uint8_t>(registers));
                Put16(data, static_cast<uint32_t>(flags));
            }
            for (size_t i = first; i < args - 1; ++i) {
                if (two) {
                    if (!Number(line, arg(i), 0, 255, &v)) return false;
                    data->push_back(static_cast<uint8_t>(v));
                    ++i;
                }
                if (!IsString(arg(i))) return Fail(line, op + " takes parameter names as strings");
                data->insert(data->end(), arg(i).begin() + 1, arg(i).end());
                data->push_back(0);
            }
            Size(data, arg(args - 1));
        } else if (op == "with") {
            if (args != 1) return Fail(line, "with takes an end label");
            *code = kWith;
            Size(data, arg(0));
        } else if (op == "try") {
            // try "e"|reg:N catchLabel finallyLabel endLabel: a block is present when it is not empty
            if (args != 4) return Fail(line, "try takes a catch variable and three labels");
            *code = kTry;
            bool reg = arg(0).rfind("reg:", 0) == 0;
            data->push_back(0);  // flags, worked out in the second pass
            Size(data, arg(1));
            Size(data, arg(2), arg(1));
            Size(data, arg(3), arg(2));
            if (reg) {
                if (!Number(line, arg(0).substr(4), 0, 255, &v)) return false;
                (*data)[0] = kStoreRegisterFlag;
                data->push_back(static_cast<uint8_t>(v));
            } else {
                if (!IsString(arg(0))) return Fail(line, "try takes a catch name or reg:N");
                data->insert(data->end(), arg(0).begin() + 1, arg(0).end());
                data->push_back(0);
            }
        } else if (op == "waitForFrame") {
            int64_t skip = 0;
            if (args != 2 || !Number(line, arg(0), 0, 0xFFFF, &v) || !Number(line, arg(1), 0, 0xFF, &skip))
                return error.empty() ? Fail(line, "waitForFrame takes a frame and a skip count") : false;
            *code = kWaitForFrame;
            Put16(data, static_cast<uint32_t>(v));
            data->push_back(static_cast<uint8_t>(skip));
        } else if (op == "setTarget" || op == "goToLabel" || op == "getURL") {
            size_t want = op == "getURL" ? 2 : 1;
            if (args != want) return Fail(line, op + " takes " + std::to_string(want) + " string(s)");
            *code = op == "setTarget" ? kSetTarget : op == "goToLabel" ? kGoToLabel : kGetURL;
            for (size_t i = 0; i < args; ++i) {
                if (!IsString(arg(i))) return Fail(line, op + " takes strings");
                data->insert(data->end(), arg(i).begin() + 1, arg(i).end());
                data->push_back(0);
            }
        } else {
            return Fail(line, "unknown action " + op);
        }
        if (data->size() > 0xFFFF) return Fail(line, "action data over 65535 bytes");
        return true;
    }
};

}  // namespace

ActionAssembly AssembleActions(const std::string& text) {
    ActionAssembly result;
    Assembler as;
    struct Action {
        Line line;
        uint8_t code = 0;
        std::vector<uint8_t> data;
        std::string target;
        std::vector<Fixup> fixups;
        int32_t position = 0;
    };
    std::vector<Action> actions;
    std::map<std::string, int32_t> labels;
    std::istringstream in(text);
    std::string raw;
    int32_t number = 0;
    int32_t position = 0;
    while (std::getline(in, raw)) {
        Line line;
        if (!Tokenize(raw, ++number, &line, &result.error)) return result;
        if (line.words.empty()) continue;
        if (line.words.size() == 1 && line.words[0].size() > 1 && line.words[0].back() == ':') {
            std::string name = line.words[0].substr(0, line.words[0].size() - 1);
            if (!labels.emplace(name, position).second) {
                result.error = "line " + std::to_string(number) + ": label " + name + " given twice";
                return result;
            }
            continue;
        }
        Action a;
        a.line = line;
        a.position = position;
        if (!as.Encode(line, &a.code, &a.data, &a.target)) {
            result.error = as.error;
            return result;
        }
        a.fixups = as.fixups;
        position += 1 + (a.code >= kActionHasLength ? 2 + static_cast<int32_t>(a.data.size()) : 0);
        actions.push_back(std::move(a));
    }
    for (Action& a : actions) {
        int32_t end = a.position + 3 + static_cast<int32_t>(a.data.size());
        for (const Fixup& fix : a.fixups) {
            auto to = labels.find(fix.to);
            auto from = fix.from.empty() ? labels.end() : labels.find(fix.from);
            if (to == labels.end() || (!fix.from.empty() && from == labels.end())) {
                result.error = "line " + std::to_string(a.line.number) + ": no label " +
                               (to == labels.end() ? fix.to : fix.from);
                return result;
            }
            int32_t size = to->second - (fix.from.empty() ? end : from->second);
            if (size < 0 || size > 0xFFFF) {
                result.error = "line " + std::to_string(a.line.number) + ": " + fix.to + " is not ahead within reach";
                return result;
            }
            a.data[fix.at] = static_cast<uint8_t>(size);
            a.data[fix.at + 1] = static_cast<uint8_t>(size >> 8);
        }
        if (a.code == kTry) {
            // The catch and finally blocks are present when they hold code.
            if (a.data[3] | a.data[4]) a.data[0] |= 0x01;
            if (a.data[5] | a.data[6]) a.data[0] |= 0x02;
        }
        if (a.target.empty()) continue;
        auto found = labels.find(a.target);
        if (found == labels.end()) {
            result.error = "line " + std::to_string(a.line.number) + ": no label " + a.target;
            return result;
        }
        int32_t offset = found->second - (a.position + kBranchLength);
        if (offset < INT16_MIN || offset > INT16_MAX) {
            result.error = "line " + std::to_string(a.line.number) + ": " + a.target + " is out of a branch's reach";
            return result;
        }
        a.data[0] = static_cast<uint8_t>(offset);
        a.data[1] = static_cast<uint8_t>(static_cast<uint16_t>(offset) >> 8);
    }
    for (const Action& a : actions) {
        result.bytes.push_back(a.code);
        if (a.code < kActionHasLength) continue;
        Put16(&result.bytes, static_cast<uint32_t>(a.data.size()));
        result.bytes.insert(result.bytes.end(), a.data.begin(), a.data.end());
    }
    result.bytes.push_back(kActionEnd);
    return result;
}
