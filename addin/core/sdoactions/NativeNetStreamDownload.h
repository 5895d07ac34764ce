// The player's HTTP download of a file a stream on a connection to null plays, for the stream's
// file reader (both script engines' connections make them).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/player/HttpFetch.h"
#include "core/video/StreamDownload.h"

class NativeNetStreamDownload final : public StreamDownload {
public:
    // A started download of an http or https URL; null when the request cannot be made.
    static std::unique_ptr<StreamDownload> Start(const std::string& url);

    State Read(std::vector<uint8_t>* out, int32_t waitMs) override;
    int64_t DeclaredLength() const override { return m_declared; }

private:
    explicit NativeNetStreamDownload(const std::string& url);

    HttpFetch m_fetch;
    int64_t m_declared = -1;
};
