// Arbitrary bytes into the reader and the disassembler (and so the operand decoder): every read
// stays inside the input. A file read whole lists into text that assembles again.
#include "zsc/asm/Assembler.h"
#include "zsc/asm/Disassembler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AbcBuilder abc;
    std::string error = readAbc(data, size, abc);
    std::string listing = listAbc(abc);
    if (error.empty()) {
        try {
            AbcBuilder again;
            assembleInto(listing, again);
            if (again.bytes() != abc.bytes()) abort();
        } catch (const AsmError&) {
            abort();
        }
    }
    return 0;
}
