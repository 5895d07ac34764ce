#include "vm/lir/LirPrinter.h"

#include "vm/lir/HelperSignature.h"
#include "vm/lir/LirBackwardReader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

using Op = LirOpcode;

class Printer {
public:
    explicit Printer(const LirChunkBuffer& buffer) : m_code(LirBackwardReader::inWrittenOrder(buffer)) {
        for (size_t i = 0; i < m_code.size(); ++i) {
            m_names[m_code[i]] = i;
        }
    }

    std::string print() {
        std::string text;
        for (LirIns* ins : m_code) {
            text += line(ins);
            text += '\n';
        }
        return text;
    }

private:
    std::string name(const LirIns* ins) const {
        if (ins == nullptr) {
            return "null";
        }
        auto found = m_names.find(ins);
        return found == m_names.end() ? "?" : "n" + std::to_string(found->second);
    }
    static std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2))) {
        char text[128];
        va_list arguments;
        va_start(arguments, pattern);
        std::vsnprintf(text, sizeof text, pattern, arguments);
        va_end(arguments);
        return text;
    }
    static std::string access(int32_t displacement, uint8_t regionCode) {
        return format("%+" PRId32 "] region %u", displacement, regionCode);
    }

    std::string line(LirIns* ins) const {
        Op op = ins->opcode();
        // Values and branch targets carry their names.
        std::string head = lirResultType(op) != kLirVoid ? name(ins) + " = "
                           : op == Op::Label             ? name(ins) + ": "
                                                         : std::string();
        head += lirOpcodeName(op);
        if (ins->isUntrusted()) {
            head += " untrusted";
        }
        switch (lirLayout(op)) {
        case kLayoutHeaderOnly: return head;
        case kLayoutOneOperand:
            if (op == Op::Comment) {
                return head + " \"" + reinterpret_cast<const char*>(ins->operand(1)) + "\"";
            }
            return head + " " + name(ins->operand(1));
        case kLayoutSelector: return head + " " + name(ins->operand(1)) + format(", 0x%02x", ins->swizzleSelector());
        case kLayoutTwoOperands:
            if (op == Op::Exit || op == Op::ExitIfTrue || op == Op::ExitIfFalse) {
                return head + " " + name(ins->operand(1)) + format(", guard %p", static_cast<void*>(ins->operand(2)));
            }
            return head + " " + name(ins->operand(1)) + ", " + name(ins->operand(2));
        case kLayoutThreeOperands:
            if (op >= Op::AddI32OrExit && op <= Op::MulI32OrExit) {
                return head + " " + name(ins->operand(1)) + ", " + name(ins->operand(2)) +
                       format(", guard %p", static_cast<void*>(ins->operand(3)));
            }
            return head + " " + name(ins->operand(1)) + ", " + name(ins->operand(2)) + ", " + name(ins->operand(3));
        case kLayoutFourOperands:
            return head + " " + name(ins->operand(1)) + ", " + name(ins->operand(2)) + ", " + name(ins->operand(3)) +
                   ", " + name(ins->operand(4));
        case kLayoutLoad: {
            uint32_t word = ins->loadAccess();
            static const char* const kinds[] = {"invariant", "normal", "volatile", "kind 3"};
            return head + " [" + name(ins->loadBase()) +
                   access(LirIns::accessDisplacement(word), LirIns::accessRegionCode(word)) + " " +
                   kinds[LirIns::accessLoadKind(word)];
        }
        case kLayoutStore: {
            uint32_t word = ins->storeAccess();
            return head + " " + name(ins->storeValue()) + ", [" + name(ins->storeBase()) +
                   access(LirIns::accessDisplacement(word), LirIns::accessRegionCode(word));
        }
        case kLayoutSkip: return head + " " + name(ins->skipLink());
        case kLayoutCall: {
            const HelperSignature* signature = ins->callSignature();
            std::string text = head + format(" %p(", signature->function);
            unsigned count = signature->argumentCount();
            for (unsigned i = 0; i < count; ++i) {
                text += (i == 0 ? "" : ", ") + name(ins->callArguments()[count - 1 - i]);
            }
            return text + (signature->isPure() ? ") pure" : ")");
        }
        case kLayoutParam: return head + format(" %u kind %u", ins->paramIndex(), ins->paramKind());
        case kLayoutPayload32:
            if (op == Op::ImmFloat) {
                return head + format(" %.9g", static_cast<double>(ins->immFloat()));
            }
            if (op == Op::StackAlloc) {
                return head + format(" %" PRIu64 " units", ins->payload());
            }
            return head + format(" %" PRId32, ins->immI32());
        case kLayoutPayload64:
            if (op == Op::ImmDouble) {
                return head + format(" %.17g", ins->immDouble());
            }
            return head + format(" %" PRId64, ins->immQuad());
        case kLayoutPayload128: {
            LirFloat4 v = ins->immFloat4();
            return head + format(" {%.9g, %.9g, %.9g, %.9g}", static_cast<double>(v.lanes[0]),
                                 static_cast<double>(v.lanes[1]), static_cast<double>(v.lanes[2]),
                                 static_cast<double>(v.lanes[3]));
        }
        case kLayoutJumpTable: {
            std::string text = head + " " + name(ins->jumpTableIndex()) + " [";
            for (uint32_t i = 0; i < ins->jumpTableCount(); ++i) {
                text += (i == 0 ? "" : ", ") + name(ins->jumpTableTargets()[i]);
            }
            return text + "]";
        }
        case kLayoutPointer:
            return head + format(" %p", reinterpret_cast<void*>(static_cast<uintptr_t>(ins->payload())));
        default: return head + format(" (opcode %u not in use)", static_cast<unsigned>(op));
        }
    }

    std::vector<LirIns*> m_code;
    std::unordered_map<const LirIns*, size_t> m_names;
};

}  // namespace

std::string LirPrinter::print(const LirChunkBuffer& buffer) { return Printer(buffer).print(); }
