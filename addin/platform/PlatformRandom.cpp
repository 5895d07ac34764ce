#include "platform/PlatformRandom.h"

#include <errno.h>
#include <sys/random.h>

#include "platform/PlayerTrace.h"

bool GetCryptoRandomBytes(void* buffer, size_t count) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const ssize_t n = getrandom(p, count, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            PlayerTrace("GetCryptoRandomBytes: failed\n");
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}
