// Every emitter form across every register and the displacement and immediate edges, read back
// by llvm-mc: its disassembly must be the Intel text meant, and for forms with one encoding its
// assembly of that text must give our bytes.
#include "UnitFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>

namespace {

using namespace x64;

const char* const kReg64[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
const char* const kReg32[16] = {"eax", "ecx", "edx",  "ebx",  "esp",  "ebp",  "esi",  "edi",
                                "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
const char* const kReg8[16] = {"al",  "cl",  "dl",   "bl",   "spl",  "bpl",  "sil",  "dil",
                               "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};

std::string xmm(int reg) { return "xmm" + std::to_string(reg - 16); }

std::string memory(const char* size, int base, int32_t disp) {
    std::string text = std::string(size) + " ptr [" + kReg64[base];
    if (disp > 0) {
        text += " + " + std::to_string(disp);
    } else if (disp < 0) {
        text += " - " + std::to_string(-static_cast<int64_t>(disp));
    }
    return text + "]";
}

struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
    bool unique;
};

class Cases {
public:
    void add(const std::string& text, bool unique, const std::function<void(X64Emitter&, uint8_t* end)>& emit) {
        X64Emitter e;
        e.setBuffer(m_buffer, m_buffer + sizeof m_buffer);
        emit(e, m_buffer + sizeof m_buffer);
        m_cases.push_back({text, std::vector<uint8_t>(e.position(), m_buffer + sizeof m_buffer), unique});
    }
    const std::vector<Case>& all() const { return m_cases; }

private:
    uint8_t m_buffer[64];
    std::vector<Case> m_cases;
};

std::string normalise(std::string line) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) {
        line.erase(hash);
    }
    std::string out;
    for (char c : line) {
        if (c == '\t') {
            c = ' ';
        }
        if (c == ' ' && (out.empty() || out.back() == ' ')) {
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

Cases buildCases() {
    Cases c;
    for (int d = 0; d < 16; ++d) {
        for (int s = 0; s < 16; ++s) {
            c.add(std::string("mov ") + kReg32[d] + ", " + kReg32[s], false,
                  [=](X64Emitter& e, uint8_t*) { e.mov32(d, s); });
            c.add(std::string("mov ") + kReg64[d] + ", " + kReg64[s], false,
                  [=](X64Emitter& e, uint8_t*) { e.emitMove(d, s); });
            c.add(std::string("imul ") + kReg32[d] + ", " + kReg32[s], true,
                  [=](X64Emitter& e, uint8_t*) { e.emitTemplate(op2(0x0F, 0xAF), d, s); });
            c.add(std::string("cmp ") + kReg64[d] + ", " + kReg64[s], false,
                  [=](X64Emitter& e, uint8_t*) { e.emitTemplate(op1(0x3B, true), d, s); });
            c.add(std::string("movsxd ") + kReg64[d] + ", " + kReg32[s], true,
                  [=](X64Emitter& e, uint8_t*) { e.emitTemplate(op1(0x63, true), d, s); });
            c.add(std::string("movzx ") + kReg32[d] + ", " + kReg8[s], true, [=](X64Emitter& e, uint8_t*) {
                Op form = op2(0x0F, 0xB6);
                form.byteRegs = true;
                e.emitTemplate(form, d, s);
            });
            c.add("addsd " + xmm(16 + d) + ", " + xmm(16 + s), true,
                  [=](X64Emitter& e, uint8_t*) { e.emitTemplate(op2(0x0F, 0x58, false, 0xF2), 16 + d, 16 + s); });
            c.add("mulss " + xmm(16 + d) + ", " + xmm(16 + s), true,
                  [=](X64Emitter& e, uint8_t*) { e.emitTemplate(op2(0x0F, 0x59, false, 0xF3), 16 + d, 16 + s); });
            c.add("movaps " + xmm(16 + d) + ", " + xmm(16 + s), false,
                  [=](X64Emitter& e, uint8_t*) { e.emitMove(16 + d, 16 + s); });
            c.add("movq " + xmm(16 + d) + ", " + kReg64[s], true,
                  [=](X64Emitter& e, uint8_t*) { e.emitMove(16 + d, s); });
            c.add(std::string("movq ") + kReg64[d] + ", " + xmm(16 + s), true,
                  [=](X64Emitter& e, uint8_t*) { e.emitMove(d, 16 + s); });
            c.add("cvtsi2sd " + xmm(16 + d) + ", " + kReg32[s], true,
                  [=](X64Emitter& e, uint8_t*) { e.emitTemplate(op2(0x0F, 0x2A, false, 0xF2), 16 + d, s); });
        }
    }
    const int32_t disps[] = {0, -128, 127, 128, -129, -200, 4095};
    for (int b = 0; b < 16; ++b) {
        for (int32_t disp : disps) {
            for (int r : {0, 5, 9, 15}) {
                c.add(std::string("mov ") + kReg32[r] + ", " + memory("dword", b, disp), true,
                      [=](X64Emitter& e, uint8_t*) { e.emitMemory(op1(0x8B), r, disp, b); });
                c.add(std::string("mov ") + memory("qword", b, disp) + ", " + kReg64[r], true,
                      [=](X64Emitter& e, uint8_t*) { e.emitMemory(op1(0x89, true), r, disp, b); });
                c.add("movsd " + xmm(16 + r) + ", " + memory("qword", b, disp), true,
                      [=](X64Emitter& e, uint8_t*) { e.emitMemory(op2(0x0F, 0x10, false, 0xF2), 16 + r, disp, b); });
                c.add(std::string("mov ") + memory("byte", b, disp) + ", " + kReg8[r + 1 > 15 ? 6 : r + 1], true,
                      [=](X64Emitter& e, uint8_t*) {
                          Op form = op1(0x88);
                          form.byteRegs = true;
                          e.emitMemory(form, r + 1 > 15 ? 6 : r + 1, disp, b);
                      });
            }
            c.add("mov " + memory("dword", b, disp) + ", 1000", true,
                  [=](X64Emitter& e, uint8_t*) { e.emitMemory(op1(0xC7), 0, disp, b, 4, 1000); });
            c.add("lea " + std::string(kReg64[b]) + ", " + memory("", 15 - b, disp).substr(5), true,
                  [=](X64Emitter& e, uint8_t*) { e.emitMemory(op1(0x8D, true), b, disp, 15 - b); });
        }
        c.add(std::string("sete ") + kReg8[b], true, [=](X64Emitter& e, uint8_t*) {
            Op form = op2(0x0F, 0x94);
            form.byteRegs = true;
            e.emitTemplate(form, 0, b);
        });
        c.add(std::string("push ") + kReg64[b], true,
              [=](X64Emitter& e, uint8_t*) { e.emitTemplate(op1(0x50), b, kNoReg); });
        c.add(std::string("pop ") + kReg64[b], true,
              [=](X64Emitter& e, uint8_t*) { e.emitTemplate(op1(0x58), b, kNoReg); });
        c.add(std::string("shl ") + kReg32[b] + ", 31", true,
              [=](X64Emitter& e, uint8_t*) { e.emitWithImm8(op1(0xC1), 4, b, 31); });
        c.add(std::string("sar ") + kReg64[b] + ", cl", true,
              [=](X64Emitter& e, uint8_t*) { e.emitTemplate(op1(0xD3, true), 7, b); });
        if (b != rsp) {  // rsp is never an index
            c.add(std::string("jmp qword ptr [8*") + kReg64[b] + " + 4096]", true,
                  [=](X64Emitter& e, uint8_t*) { e.emitIndexed8(op1(0xFF), 4, kNoReg, b, 4096); });
            int base = b == r13 ? rax : b;
            c.add(std::string("jmp qword ptr [") + kReg64[base] + " + 8*" + kReg64[b] + "]", true,
                  [=](X64Emitter& e, uint8_t*) { e.emitIndexed8(op1(0xFF), 4, base, b, 0); });
        }
        c.add("xorps " + xmm(16 + b) + ", xmmword ptr [4096]", true,
              [=](X64Emitter& e, uint8_t*) { e.emitAbsolute(op2(0x0F, 0x57), 16 + b, 4096); });
        for (int32_t d : {-16, 0, 100, 100000}) {
            std::string rip =
                d == 0 ? "[rip]" : std::string("[rip") + (d < 0 ? " - " : " + ") + std::to_string(d < 0 ? -d : d) + "]";
            c.add(std::string("lea ") + kReg64[b] + ", " + rip, true,
                  [=](X64Emitter& e, uint8_t* end) { e.emitRipRelative(op1(0x8D, true), b, end + d); });
        }
        c.add(std::string("mov ") + kReg32[b] + ", 4294967295", true,
              [=](X64Emitter& e, uint8_t*) { e.emitConstI32(b, -1, false, false); });
        c.add(std::string("mov ") + kReg64[b] + ", -2147483648", true,
              [=](X64Emitter& e, uint8_t*) { e.emitConstQuad(b, INT32_MIN, false, false, kNoReg); });
        c.add(std::string("movabs ") + kReg64[b] + ", -81985529216486896", true,
              [=](X64Emitter& e, uint8_t*) { e.emitConstQuad(b, -81985529216486896ll, false, true, kNoReg); });
    }
    // Immediate edges: 83 ib within a signed byte, 81 id beyond it.
    struct Imm {
        int32_t value;
        const char* as32;
        const char* as64;
    };
    const Imm imms[] = {{-128, "-128", "-128"},
                        {127, "127", "127"},
                        {128, "128", "128"},
                        {-129, "4294967167", "-129"},
                        {INT32_MAX, "2147483647", "2147483647"},
                        {INT32_MIN, "2147483648", "-2147483648"}};
    const std::pair<const char*, uint8_t> arith[] = {{"add", 0}, {"or", 1},  {"and", 4},
                                                     {"sub", 5}, {"xor", 6}, {"cmp", 7}};
    for (const Imm& imm : imms) {
        for (const auto& row : arith) {
            const char* name = row.first;
            uint8_t digit = row.second;
            for (int r : {0, 3, 8, 15}) {
                auto emit = [=](bool quad) {
                    return [=](X64Emitter& e, uint8_t*) {
                        if (X64Emitter::fitsIn8(imm.value)) {
                            e.emitWithImm8(op1(0x83, quad), digit, r, static_cast<int8_t>(imm.value));
                        } else {
                            e.emitWithImm32(op1(0x81, quad), digit, r, imm.value);
                        }
                    };
                };
                c.add(std::string(name) + " " + kReg32[r] + ", " + imm.as32, r != 0, emit(false));
                c.add(std::string(name) + " " + kReg64[r] + ", " + imm.as64, r != 0, emit(true));
            }
        }
        // A byte-sized multiplier also has the 6B form, which we never use.
        c.add("imul ecx, edx, " + std::to_string(static_cast<uint32_t>(imm.value)), !X64Emitter::fitsIn8(imm.value),
              [=](X64Emitter& e, uint8_t*) { e.emitWithImm32(op1(0x69), rcx, rdx, imm.value); });
    }
    return c;
}

TEST(X64EncodingTest, LlvmMcDisassemblesTheMeantText) {
    Cases c = buildCases();
    std::string input;
    for (const Case& k : c.all()) {
        input += hexBytes(k.bytes.data(), k.bytes.size()) + "\n";
    }
    std::istringstream out(
        runWithInput(std::string(LLVM_MC_PATH) + " --disassemble -triple=x86_64 -output-asm-variant=1", input));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) {
        std::string n = normalise(line);
        if (!n.empty() && n != ".text") {
            lines.push_back(n);
        }
    }
    ASSERT_EQ(c.all().size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(c.all()[i].text, lines[i]) << "case " << i;
    }
}

TEST(X64EncodingTest, LlvmMcAssemblesSingleEncodingFormsToOurBytes) {
    Cases c = buildCases();
    std::string input;
    std::vector<const Case*> unique;
    for (const Case& k : c.all()) {
        if (k.unique) {
            input += k.text + "\n";
            unique.push_back(&k);
        }
    }
    std::istringstream out(
        runWithInput(std::string(LLVM_MC_PATH) + " -triple=x86_64 -x86-asm-syntax=intel -show-encoding", input));
    std::vector<std::vector<uint8_t>> encodings;
    for (std::string line; std::getline(out, line);) {
        size_t at = line.find("encoding: [");
        if (at == std::string::npos) {
            continue;
        }
        std::vector<uint8_t> bytes;
        std::istringstream list(line.substr(at + 11));
        for (std::string item; std::getline(list, item, ',');) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
        }
        encodings.push_back(bytes);
    }
    ASSERT_EQ(unique.size(), encodings.size());
    for (size_t i = 0; i < encodings.size(); ++i) {
        EXPECT_EQ(unique[i]->bytes, encodings[i]) << unique[i]->text;
    }
}

}  // namespace
