#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mediasdk/net/HttpConnectionListener.h"

class NativeLoaderManager;

// One request the player sends through the engine's HTTP client; the engine's reader calls it back
// on its worker thread. Its completion is written and read under the manager's request lock.
class NativeRequest : public mediasdk::HttpConnectionListener {
public:
    NativeRequest(NativeLoaderManager* manager, std::string url, bool isPolicyFile);
    ~NativeRequest() override;
    NativeRequest(const NativeRequest&) = delete;
    NativeRequest& operator=(const NativeRequest&) = delete;

    // Takes the reader and starts it; false when it would not start.
    bool Start(mediasdk::HttpReader* reader, const mediasdk::RequestHandle& request);
    // A write pointer with room for up to n bytes, the buffer grown by the load's rule.
    uint8_t* GetWriteBuffer(int64_t n, int32_t* room);
    // The received bytes with a NUL after the last one.
    const char* Text();
    std::string Body() const {
        return m_buffer ? std::string(reinterpret_cast<const char*>(m_buffer.get()), size_t(received)) : std::string();
    }

    // mediasdk::HttpConnectionListener
    bool deferDelivery() override { return false; }
    void response(mediasdk::HttpReader*, const mediasdk::ResponseHandle& response) override;
    void redirected(mediasdk::HttpReader*, const mediasdk::URLHandle& finalUrl, bool success) override;
    uint8_t* writeBuffer(mediasdk::HttpReader*, int64_t pending, int32_t* length) override;
    void dataWritten(mediasdk::HttpReader*, uint8_t*, int32_t length) override { received += length; }
    void failed(mediasdk::HttpReader*, int32_t) override { Complete(false); }
    void allDelivered(mediasdk::HttpReader*, uint64_t) override {}
    void completed(mediasdk::HttpReader*) override { Complete(true); }
    // The engine asks how long a request may wait (microseconds).
    static constexpr int64_t kTimeout = 10000000;

    const std::string url;
    const bool isPolicyFile;
    const bool keepOnGrow = true;
    const uint8_t growShift = 0;
    // Written by the reader's worker; read by the player's thread once `hasCompleted` is seen.
    bool hasCompleted = false;
    bool succeeded = false;
    std::string finalUrl;
    std::string contentType;
    int64_t received = 0;
    int64_t expectedLength = 0;
    int32_t status = 0;

private:
    void Complete(bool success);

    NativeLoaderManager* m_manager;
    std::unique_ptr<mediasdk::HttpReader> m_reader;
    std::unique_ptr<uint8_t[]> m_buffer;
    int64_t m_capacity = 0;
};
