#pragma once
// One list of the call descriptors of the run-time helpers that compiled code calls, each beside
// the function it must describe and the signature word that function's C++ type gives, so that a
// record built from the wrong function or with the wrong kinds is caught.
#include "vm/lir/HelperSignature.h"

#include <cstdint>
#include <span>

struct HelperDescriptorRow {
    const char* name;
    const HelperSignature* descriptor;
    const void* function;  // the function the descriptor must call
    uint32_t typeWord;     // its type's signature word, purity left out
};

std::span<const HelperDescriptorRow> helperDescriptorTable();
