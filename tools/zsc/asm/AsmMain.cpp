// zvmasm <source> <output.abc>: assembles a listing into an ABC file. Exit status 0 when
// written, 1 when the source does not assemble, 2 for a usage or file error.
#include "zsc/asm/Assembler.h"

#include "commandline/CommandLine.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    quenth::CommandSyntax syntax;
    syntax.program = "zvmasm";
    syntax.synopsis = "zvmasm <source> <output.abc>";
    syntax.description =
        "Assembles a listing into an ABC file.\n"
        "Exit statuses: 0 written, 1 the source does not assemble, 2 usage or file errors.\n";
    quenth::CommandLine line(syntax, {});
    if (!line.parse(argc, argv)) return line.exitStatus();
    if (line.words().size() != 2) return line.refused("give the source and the ABC file to write");
    const std::string& source = line.words()[0];
    const std::string& output = line.words()[1];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << "zvmasm: cannot read " << source << "\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    try {
        bytes = assemble(text.str());
    } catch (const AsmError& e) {
        std::cerr << source << ": " << e.what() << "\n";
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) {
        std::cerr << "zvmasm: cannot write " << output << "\n";
        return 2;
    }
    return 0;
}
