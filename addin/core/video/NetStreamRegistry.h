#pragma once
// Every stream of the process with the player whose sound it plays into, so that a player's
// figures can be taken over its own streams (the telemetry's network memory).

#include <cstdint>

class NetStream;
class SoundMixPlayer;

namespace NetStreamRegistry {

// A stream comes in as it is made and goes as it is freed.
void Add(NetStream* stream, const SoundMixPlayer* player);
void Remove(NetStream* stream);
// The bytes buffered by the player's streams: each stream's buffered audio, video and data.
uint64_t BufferedBytesOf(const SoundMixPlayer* player);
// The player's streams give up their platform video resources (NetStream::ReleaseVideoResources).
void ReleaseVideoResourcesOf(const SoundMixPlayer* player);

}  // namespace NetStreamRegistry
