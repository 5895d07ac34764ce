// hbcasm: assembles a shader bytecode text file (syntax in README.md) into its bytes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "commandline/CommandLine.h"
#include "hbcasm/ShaderAssembler.h"

int main(int argc, char** argv) {
    quenth::CommandSyntax syntax;
    syntax.program = "hbcasm";
    syntax.synopsis = "hbcasm <input.hbcs> <output.hbc>";
    syntax.description = "Assembles a shader bytecode text file into its bytes.\n"
                         "Exit statuses: 0 written, 1 the input does not read or assemble or the output does not write,\n"
                         "2 usage errors.\n";
    quenth::CommandLine line(syntax, {});
    if (!line.parse(argc, argv)) return line.exitStatus();
    if (line.words().size() != 2) return line.refused("give the input and the output");
    const std::string input = line.words()[0], output = line.words()[1];
    std::ifstream in(input);
    if (!in) {
        std::cerr << "hbcasm: cannot read " << input << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!hbcasm::AssembleShader(text.str(), bytes, error)) {
        std::cerr << input << ": " << error << "\n";
        return 1;
    }
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "hbcasm: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
