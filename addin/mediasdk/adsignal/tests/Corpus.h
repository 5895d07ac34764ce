#pragma once

#include <string>
#include <vector>

// The differential corpus: named Base64 cues covering every command, the descriptors, the later
// edition's fields, encryption, stuffing and trailing bytes, written with the section writer.
struct CorpusCue {
    std::string name;
    std::string base64;
};

std::vector<CorpusCue> buildCorpus();
