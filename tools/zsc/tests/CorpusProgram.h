#pragma once

// The portable programs of programs/: each NAME.zs beside NAME.out, the output every way of
// running it must print.

#include <ostream>
#include <string>
#include <vector>

struct CorpusProgram {
    std::string name;
    std::string source;
    std::string expected;
};

std::vector<CorpusProgram> loadCorpus();

inline void PrintTo(const CorpusProgram& p, std::ostream* os) { *os << p.name; }
