#pragma once

#include "rtmfp/RtmfpObject.h"

// Where the library's random bytes come from; the player binding supplies its own.
class RandomSource : public RtmfpObject {
public:
    virtual bool fill(void* bytes, uint32_t length) = 0;
};

// Random bytes from "/dev/urandom", or "/dev/random" when that cannot be opened; with neither,
// every fill fails.
class SystemRandom : public RandomSource {
public:
    SystemRandom();
    ~SystemRandom() override;
    bool fill(void* bytes, uint32_t length) override;
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
