#include "core/splay/MovieRegistry.h"

#include <mutex>
#include <unordered_map>

#include "core/splay/ScriptPlayer.h"

namespace {

// Movies are made and freed on their players' threads; the lock keeps a movie from going while
// its player's figures are being summed.
std::mutex g_lock;
std::unordered_map<const ScriptPlayer*, const CorePlayer*>& Movies() {
    static auto* movies = new std::unordered_map<const ScriptPlayer*, const CorePlayer*>;
    return *movies;
}

}  // namespace

void MovieRegistry::Add(const ScriptPlayer* movie, const CorePlayer* player) {
    std::lock_guard<std::mutex> hold(g_lock);
    Movies()[movie] = player;
}

void MovieRegistry::Remove(const ScriptPlayer* movie) {
    std::lock_guard<std::mutex> hold(g_lock);
    Movies().erase(movie);
}

uint64_t MovieRegistry::ImageBytesOf(const CorePlayer* player) {
    if (player == nullptr) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    uint64_t bytes = 0;
    for (const auto& [movie, owner] : Movies())
        if (owner == player) bytes += movie->ImageBytes();
    return bytes;
}
