#pragma once
// What a movie file's header promises against what the file holds: a movie cut short (a copy
// broken off, a download ended early) is told apart before the player shows a blank stage.
#include <cstdint>
#include <vector>

struct MovieLength {
    // False when the file holds fewer bytes than its header declares (inflated, for a
    // compressed movie); have and declared then say how many.
    bool complete = true;
    uint64_t have = 0;
    uint64_t declared = 0;
    // The file's own bytes, and whether its body is compressed (then have counts inflated bytes).
    uint64_t file = 0;
    bool compressed = false;
};

// Files that are not movies (no signature, shorter than the header) are complete: the player
// says what they are. A compressed body is inflated at most to its declared length.
MovieLength CheckMovieLength(const std::vector<uint8_t>& bytes);
