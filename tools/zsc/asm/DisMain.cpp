// zvmdis <file.abc>: writes the listing of an ABC file to standard output. Exit status 0 when
// the whole file was read, 1 when the reading stopped (the listing says where), 2 for a usage
// or file error.
#include "zsc/asm/Disassembler.h"

#include "commandline/CommandLine.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    quenth::CommandSyntax syntax;
    syntax.program = "zvmdis";
    syntax.synopsis = "zvmdis <file.abc>";
    syntax.description =
        "Writes the listing of an ABC file to standard output.\n"
        "Exit statuses: 0 the whole file was read, 1 the reading stopped (the listing says where), 2 usage or file errors.\n";
    quenth::CommandLine line(syntax, {});
    if (!line.parse(argc, argv)) return line.exitStatus();
    if (line.words().size() != 1) return line.refused("give one ABC file");
    const std::string& file = line.words()[0];
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "zvmdis: cannot read " << file << "\n";
        return 2;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AbcBuilder abc;
    std::string error = readAbc(bytes.data(), bytes.size(), abc);
    std::cout << disassemble(bytes.data(), bytes.size());
    return error.empty() ? 0 : 1;
}
