// Writes a seed of the action interpreter's fuzz target: the byte that picks the version and the
// run (argument 1), then the block the assembler makes of standard input. Built by hand against
// the movie writer's library of a debug build, from the repository's root (S is this folder):
//   S=addin/core/sdoactions/fuzz/seeds
//   clang++ -std=c++20 -fsanitize=address,undefined -Ibuild/debug/include/dwzwriter \
//       $S/MakeActionSeed.cpp build/debug/tools/dwz/libdwzwriter.a -o /tmp/make-seed
//   /tmp/make-seed 3 $S/../corpus/watch_accessors_v7 < $S/watch_accessors.asm   (version 7, alone)
//   /tmp/make-seed 2 $S/../corpus/watch_accessors_v6 < $S/watch_accessors.asm   (version 6, alone)
//   /tmp/make-seed 11 $S/../corpus/native_objects_v8 < $S/native_objects.asm    (version 8, in the movie)
//   /tmp/make-seed 3 $S/../corpus/native_objects_v7 < $S/native_objects.asm     (version 7, alone)
//   /tmp/make-seed 3 $S/../corpus/calls_in_blocks_v7 < $S/calls_in_blocks.asm   (version 7, alone)
//   /tmp/make-seed 11 $S/../corpus/calls_in_blocks_v8 < $S/calls_in_blocks.asm  (version 8, in the movie)
//   /tmp/make-seed 11 $S/../corpus/clip_members_v8 < $S/clip_members.asm        (version 8, in the movie)
//   /tmp/make-seed 3 $S/../corpus/array_sorts_v7 < $S/array_sorts.asm          (version 7, alone)
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "dwz/ActionAssembler.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: MakeActionSeed FIRST-BYTE OUT < BLOCK.asm\n";
        return 2;
    }
    std::stringstream text;
    text << std::cin.rdbuf();
    ActionAssembly a = AssembleActions(text.str());
    if (!a.error.empty()) {
        std::cerr << a.error << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    const char first = static_cast<char>(std::atoi(argv[1]));
    out.write(&first, 1);
    out.write(reinterpret_cast<const char*>(a.bytes.data()), static_cast<std::streamsize>(a.bytes.size()));
    return out ? 0 : 1;
}
