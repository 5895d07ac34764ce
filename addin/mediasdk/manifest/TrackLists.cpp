#include "mediasdk/manifest/TrackLists.h"

#include <atomic>

namespace mediasdk {

namespace {
std::atomic<uint32_t> g_profileCounter{0};

template <typename T>
void deleteAll(kernel::Array<T*>& list) {
    while (list.count() != 0) {
        const uint32_t last = list.count() - 1;
        delete list[last];
        list.removeAt(last);
    }
}

template <typename T>
void copyAll(kernel::Array<T*>& to, const kernel::Array<T*>& from) {
    for (uint32_t i = 0; i < from.count(); ++i) {
        T* copy = new T(*from[i]);
        if (!to.append(copy)) {
            delete copy;
            return;
        }
    }
}
}  // namespace

uint32_t nextProfileGeneration() { return g_profileCounter.fetch_add(1) + 1; }
uint32_t currentProfileGeneration() { return g_profileCounter.load(); }

void TrackLists::clear() {
    deleteAll(audio);
    deleteAll(video);
    deleteAll(captions);
    deleteAll(profiles);
}

void TrackLists::copyFrom(const TrackLists& other) {
    if (&other == this) return;
    clear();
    copyAll(audio, other.audio);
    copyAll(video, other.video);
    copyAll(captions, other.captions);
    const uint32_t first = profiles.count();
    copyAll(profiles, other.profiles);
    for (uint32_t i = first; i < profiles.count(); ++i) {
        profiles[i]->reserved = 0;
        profiles[i]->generation = currentProfileGeneration();
    }
}

}  // namespace mediasdk
