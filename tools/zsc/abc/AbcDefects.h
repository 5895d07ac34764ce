#pragma once

// Named ABC files, each with one defect the loader rejects with a VerifyError, for decoder
// tables and fuzz seeds. Every file is otherwise a loadable one-script file (the smallest form
// that reaches the defect), so that the defect named is the first one a decoder meets.

#include <cstdint>
#include <string_view>
#include <vector>

struct AbcDefect {
    const char* name;
    int errorId;    // the VerifyError id
    bool builtin;   // decoded as a builtin library (with native tables)
    const char* what;
    std::vector<uint8_t> bytes;
};

const std::vector<AbcDefect>& abcDefects();
// The recipe of a name; std::out_of_range when there is none.
const AbcDefect& abcDefect(std::string_view name);

// The loadable file the recipes start from: one script whose initialiser returns.
std::vector<uint8_t> minimalAbc();
