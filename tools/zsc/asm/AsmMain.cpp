// zvmasm <source> <output.abc>: assembles a listing into an ABC file. Exit status 0 when
// written, 1 when the source does not assemble, 2 for a usage or file error.
#include "zsc/asm/Assembler.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zvmasm <source> <output.abc>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "zvmasm: cannot read " << argv[1] << "\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    try {
        bytes = assemble(text.str());
    } catch (const AsmError& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) {
        std::cerr << "zvmasm: cannot write " << argv[2] << "\n";
        return 2;
    }
    return 0;
}
