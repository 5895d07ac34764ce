#include "core/GuardedValue.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

void CrashOnCorruption() {
    PlayerTrace("Heap corruption: a guarded value disagrees with its check copy\n");
    zvm::GCHeap::signalInconsistentHeapState("a guarded value disagrees with its check copy");
}

uint64_t GuardCookie() {
    static uint64_t cookie = [] {
        uint64_t value = 0x9E3779B97F4A7C15ull;
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            uint64_t random = 0;
            if (read(fd, &random, sizeof random) == static_cast<ssize_t>(sizeof random)) value ^= random;
            close(fd);
        }
        return value;
    }();
    return cookie;
}
