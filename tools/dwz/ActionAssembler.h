#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Legacy action records from text, one action a line:
//
//   constantPool "name" "value"      # the pool the push entries c:N name
//   start:                           # a label: the position of the next action
//   push "text" 7 float:1.5 double:2.25 null undefined true false reg:1 c:0
//   getVariable
//   if start                         # jump and if take a label; the offset is worked out
//   gotoFrame 2
//   defineFunction "f" "a" "b" fEnd  # the body runs to the label fEnd
//   defineFunction2 "f" 4 0x0005 1 "a" 0 "b" fEnd   # registers, flags, (register, name) pairs
//   with wEnd                        # the with block runs to wEnd
//   try "e" catch finally end        # or reg:N; a block is present when it is not empty
//
// Actions without data are written by name (the names of the action table, first letter lower
// case); the block ends with code 0, added at the end. Integers push as type 7, c:N as type 8
// (type 9 above 255). Errors name their line.
struct ActionAssembly {
    std::vector<uint8_t> bytes;
    std::string error;  // empty when assembled
};

ActionAssembly AssembleActions(const std::string& text);
