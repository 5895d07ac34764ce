#pragma once
// A product download's file over HTTP(S): an HttpFetch stepped without waiting each time the
// download asks (the dialog's polls and its "finish"), its bytes kept up to a limit; and the
// player's downloader, whose sinks they are.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/PlayerHost/ProductDownloader.h"
#include "core/ProductDownloadSink.h"

class HttpFetch;

class HttpProductDownloadSink final : public ProductDownloadSink {
public:
    // Larger files are refused (the launch manager inflates at most 1 GiB of a package).
    static constexpr int64_t kMaxBytes = int64_t{1} << 30;
    // A load that brings nothing for this long fails.
    static constexpr int32_t kStallSeconds = 60;

    // Service waits up to serviceWaitMs for the transfer's sockets; the dialog's polls wait not.
    explicit HttpProductDownloadSink(int32_t serviceWaitMs = 0);
    ~HttpProductDownloadSink() override;
    HttpProductDownloadSink(const HttpProductDownloadSink&) = delete;
    HttpProductDownloadSink& operator=(const HttpProductDownloadSink&) = delete;

    bool StartLoad(const std::string& url) override;
    void Service() override;
    int64_t Received() const override { return m_received; }
    int64_t Total() const override { return m_total; }
    bool Complete() const override;
    bool Failed() const override;
    std::vector<uint8_t> TakeData() override;

private:
    int32_t m_serviceWaitMs;
    std::unique_ptr<HttpFetch> m_fetch;
    std::vector<uint8_t> m_data;
    int64_t m_received = 0;
    int64_t m_total = -1;
};

class HttpProductDownloader final : public ProductDownloader {
public:
    explicit HttpProductDownloader(int32_t serviceWaitMs = 0) : m_serviceWaitMs(serviceWaitMs) {}
    std::unique_ptr<ProductDownloadSink> CreateSink(int32_t /*kind*/) override {
        return std::make_unique<HttpProductDownloadSink>(m_serviceWaitMs);
    }

private:
    int32_t m_serviceWaitMs;
};
