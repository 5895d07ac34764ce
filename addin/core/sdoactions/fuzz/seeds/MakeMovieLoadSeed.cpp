// Writes a seed of the movie-load fuzz target: the byte that picks the target (argument 1), the
// load's URL (argument 2) and a newline, then a movie of two frames whose first runs the block
// the assembler makes of standard input (the timeline loops, so the block runs again). Built by
// hand against the movie writer's library of a debug build, from the repository's root (S is
// this folder):
//   clang++ -std=c++20 -fsanitize=address,undefined -Ibuild/debug/include/dwzwriter \
//       -Ibuild/debug/include/addincore -Ibuild/debug/include/addinplatform \
//       $S/MakeMovieLoadSeed.cpp build/debug/tools/dwz/libdwzwriter.a -lz -o /tmp/make-load-seed
//   /tmp/make-load-seed 33 pools.dwz $S/../corpus_movieload/constant_pools < $S/constant_pools.asm
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: MakeMovieLoadSeed FIRST-BYTE URL OUT < BLOCK.asm\n";
        return 2;
    }
    std::stringstream text;
    text << std::cin.rdbuf();
    ActionAssembly a = AssembleActions(text.str());
    if (!a.error.empty()) {
        std::cerr << a.error << "\n";
        return 1;
    }
    DwzWriter movie(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    movie.DoAction(a.bytes);
    movie.ShowFrame();
    movie.ShowFrame();
    const std::vector<uint8_t> bytes = movie.Finish(false);
    std::ofstream out(argv[3], std::ios::binary);
    out.put(static_cast<char>(std::atoi(argv[1])));
    out << argv[2] << '\n';
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
