// The process-wide cache of the platform's locales: filled once, on first use, under its own
// lock (workers on several threads may get there at the same time), emptied at shutdown.
#include <cstring>
#include <mutex>

#include "platform/osx/Mac/GlobalizationStatus.h"
#include "platform/osx/Mac/ServiceLocales.h"
#include "vm/memory/HeapEnterFrame.h"
#include "vm/memory/KitEntryPoints.h"

namespace {

constexpr int32_t kGrowthStep = 50;
constexpr size_t kIdentifierCapacity = 1024;

std::mutex gCacheLock;
LocaleRecord** gEntries = nullptr;
int32_t gCount = 0;
int32_t gCapacity = 0;

// Holds the cache lock; an out-of-memory abort inside releases it before it jumps.
class CacheHold : public zvm::AbortUnwindObject {
public:
    CacheHold() : m_frame(zvm::HeapEnterFrame::current()) {
        gCacheLock.lock();
        if (m_frame != nullptr) m_frame->addAbortUnwindObject(this);
    }
    ~CacheHold() override { Release(); }
    CacheHold(const CacheHold&) = delete;
    CacheHold& operator=(const CacheHold&) = delete;
    void Unwind() override { Release(); }

private:
    void Release() {
        if (!m_held) return;
        m_held = false;
        if (m_frame != nullptr) m_frame->removeAbortUnwindObject(this);
        gCacheLock.unlock();
    }
    zvm::HeapEnterFrame* m_frame;
    bool m_held = true;
};

void append(LocaleRecord* record) {
    if (gCount == gCapacity) {
        auto** grown = static_cast<LocaleRecord**>(
            zvm::kitAlloc(sizeof(LocaleRecord*) * static_cast<size_t>(gCapacity + kGrowthStep)));
        if (gCount > 0) std::memcpy(grown, gEntries, sizeof(LocaleRecord*) * static_cast<size_t>(gCount));
        zvm::kitFree(gEntries);
        gEntries = grown;
        gCapacity += kGrowthStep;
    }
    gEntries[gCount++] = record;
}

}  // namespace

int32_t loadAvailableLocales() {
    CacheHold hold;
    if (gCount > 0) return gCount;
    const int32_t available = countPlatformLocales();
    for (int32_t i = 0; i < available; ++i) {
        char identifier[kIdentifierCapacity];
        const char* platform = platformLocaleIdentifier(i);
        if (platform == nullptr || std::strlen(platform) >= kIdentifierCapacity) continue;
        std::strcpy(identifier, platform);
        int32_t status = kNoError;
        LocaleRecord* record = openLocale(identifier, &status);
        record->cfLocale = createPlatformLocale(identifier);
        append(record);
    }
    return gCount;
}

void unloadAvailableLocales() {
    CacheHold hold;
    for (int32_t i = 0; i < gCount; ++i) closeLocale(gEntries[i]);
    if (gEntries != nullptr) zvm::kitFree(gEntries);
    gEntries = nullptr;
    gCount = gCapacity = 0;
}

int32_t availableLocaleCount() {
    CacheHold hold;
    return gCount;
}

const LocaleRecord* availableLocale(int32_t index) {
    CacheHold hold;
    return index >= 0 && index < gCount ? gEntries[index] : nullptr;
}
