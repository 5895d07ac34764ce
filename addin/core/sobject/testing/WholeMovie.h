#pragma once
// A movie given its whole content at once, as a finished load gives it.
#include <cstdint>
#include <vector>

#include "core/splay/ScriptPlayer.h"

// False when the movie refused the bytes.
inline bool PushWholeMovie(ScriptPlayer* movie, const std::vector<uint8_t>& bytes) {
    if (movie == nullptr) return false;
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    if (!movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1)) return false;
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
    return true;
}
