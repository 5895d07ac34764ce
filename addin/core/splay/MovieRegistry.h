#pragma once
// Every movie of the process with the player it plays in, so that a player's figures can be taken
// over all of its movies: the root, its levels and the movies script loaded into its display
// (the telemetry's image memory).

#include <cstdint>

class CorePlayer;
class ScriptPlayer;

namespace MovieRegistry {

// A movie comes in as it is made and goes as it is freed.
void Add(const ScriptPlayer* movie, const CorePlayer* player);
void Remove(const ScriptPlayer* movie);
// The pixel bytes the player's movies hold for their images (ScriptPlayer::ImageBytes). Called
// on the player's thread, which alone changes its movies' dictionaries.
uint64_t ImageBytesOf(const CorePlayer* player);

}  // namespace MovieRegistry
