// The player's HTTP or FTP download of a file a stream on a connection to null plays, for the stream's
// file reader (both script engines' connections make them).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/player/HttpFetch.h"
#include "core/video/StreamDownload.h"

class NativeNetStreamDownload final : public StreamDownload {
public:
    // Holds a download back until the player's thread lets it go (a request check's answer).
    class Gate {
    public:
        void Open();
        // Whether it is open, after waiting up to `waitMs` for it.
        bool WaitOpen(int32_t waitMs);

    private:
        std::mutex m_lock;
        std::condition_variable m_opened;
        bool m_open = false;
    };

    // A download of an http, https or ftp URL, started at once, or on the reader's first call once
    // `gate` opens; null when the request cannot be made.
    static std::unique_ptr<StreamDownload> Start(const std::string& url, std::shared_ptr<Gate> gate = nullptr);

    State Read(std::vector<uint8_t>* out, int32_t waitMs) override;
    int64_t DeclaredLength() const override { return m_declared; }

private:
    NativeNetStreamDownload(const std::string& url, std::shared_ptr<Gate> gate);

    HttpFetch m_fetch;
    std::shared_ptr<Gate> m_gate;
    bool m_refused = false;
    int64_t m_declared = -1;
};
