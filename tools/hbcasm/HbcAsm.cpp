// hbcasm: assembles a shader bytecode text file (syntax in README.md) into its bytes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "hbcasm/ShaderAssembler.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: hbcasm <input.hbcs> <output.hbc>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "hbcasm: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!hbcasm::AssembleShader(text.str(), bytes, error)) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "hbcasm: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
