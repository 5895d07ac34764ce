#include "vm/exec/testing/AsmFile.h"

#include "zsc/asm/Assembler.h"

std::vector<uint8_t> assembleText(const std::string& text) { return assemble(text); }
