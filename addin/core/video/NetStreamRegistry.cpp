#include "core/video/NetStreamRegistry.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"

namespace {

std::mutex g_lock;
// Guarded by g_lock.
std::vector<std::pair<NetStream*, const SoundMixPlayer*>>& Streams() {
    static auto* streams = new std::vector<std::pair<NetStream*, const SoundMixPlayer*>>();
    return *streams;
}

}  // namespace

void NetStreamRegistry::Add(NetStream* stream, const SoundMixPlayer* player) {
    std::lock_guard<std::mutex> hold(g_lock);
    Streams().emplace_back(stream, player);
}

void NetStreamRegistry::Remove(NetStream* stream) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto& streams = Streams();
    streams.erase(std::remove_if(streams.begin(), streams.end(), [stream](const auto& e) { return e.first == stream; }),
                  streams.end());
}

uint64_t NetStreamRegistry::BufferedBytesOf(const SoundMixPlayer* player) {
    if (player == nullptr) return 0;
    // Held while the streams are read: a stream leaves the list before it starts to go.
    std::lock_guard<std::mutex> hold(g_lock);
    double bytes = 0;
    for (const auto& [stream, owner] : Streams()) {
        if (owner != player) continue;
        for (int kind : {TCMessage::kKindAudio, TCMessage::kKindVideo, TCMessage::kKindData})
            bytes += std::max(stream->GetBufferBytes(kind), 0.0);
    }
    return static_cast<uint64_t>(bytes);
}

void NetStreamRegistry::ReleaseVideoResourcesOf(const SoundMixPlayer* player) {
    if (player == nullptr) return;
    // Held throughout, as above: a stream that is going has left the list first.
    std::lock_guard<std::mutex> hold(g_lock);
    for (const auto& [stream, owner] : Streams())
        if (owner == player) stream->ReleaseVideoResources();
}
