// zvmdis <file.abc>: writes the listing of an ABC file to standard output. Exit status 0 when
// the whole file was read, 1 when the reading stopped (the listing says where), 2 for a usage
// or file error.
#include "zsc/asm/Disassembler.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zvmdis <file.abc>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "zvmdis: cannot read " << argv[1] << "\n";
        return 2;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AbcBuilder abc;
    std::string error = readAbc(bytes.data(), bytes.size(), abc);
    std::cout << disassemble(bytes.data(), bytes.size());
    return error.empty() ? 0 : 1;
}
