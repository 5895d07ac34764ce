// The bytes of a file a local stream plays from a web server, as they arrive. The video library
// reads them; the player, which owns the HTTP client, makes them (NetStreamHost::OpenDownload).
// Only the stream's file reader thread calls a download, from its creation on.
#pragma once

#include <cstdint>
#include <vector>

class StreamDownload {
public:
    enum class State : int32_t { kArriving, kDone, kNotFound, kBroken };

    virtual ~StreamDownload() = default;
    // Waits up to `waitMs` for more of the body and appends what came to `out`. kNotFound: the
    // server or the file is not there (nothing was received); kBroken: the transfer stopped
    // before the body's end.
    virtual State Read(std::vector<uint8_t>* out, int32_t waitMs) = 0;
    // The length the server declared, -1 while unknown.
    virtual int64_t DeclaredLength() const = 0;
};
