#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/net/ByteStream.h"
#include "mediasdk/net/NetworkSession.h"

// What the local file source and the loader tests share: a temporary folder, files of a known
// pattern, a sink that records what it gets and a limiter that records what it is told.

using namespace mediasdk;

inline kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }

inline std::string patternBytes(size_t n, unsigned seed = 7) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/filesource.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempFolder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string full = path + "/" + name;
        std::ofstream(full, std::ios::binary) << bytes;
        return full;
    }
    std::string path;
};

// Keeps every buffer it is handed (as a consumer that holds on would) or copies it out.
struct RecordingSink : ByteSink {
    explicit RecordingSink(bool keep = false) : keep(keep) {}
    ~RecordingSink() override {
        for (MediaBuffer* b : kept) b->release();
    }
    void deliver(MediaBuffer* buffer) override {
        sizes.push_back(buffer->length());
        if (keep) {
            buffer->addRef();
            kept.push_back(buffer);
        } else {
            bytes.append(reinterpret_cast<const char*>(buffer->data()), size_t(buffer->length()));
        }
    }
    void connected(ByteStream* s, void*) override { connects.push_back(s); }
    void streamRestarted() override { ++restarts; }
    // Everything received, in order (read from the kept buffers at the end for a keeping sink).
    std::string all() const {
        if (!keep) return bytes;
        std::string out;
        for (MediaBuffer* b : kept) out.append(reinterpret_cast<const char*>(b->data()), size_t(b->length()));
        return out;
    }
    bool keep;
    std::string bytes;
    std::vector<MediaBuffer*> kept;
    std::vector<int32_t> sizes;
    std::vector<ByteStream*> connects;
    int restarts = 0;
};

struct RecordingLimiter : net::IOLimiter {
    void addRef() override { ++refs; }
    void release() override { --refs; }
    uint64_t begin(const kernel::UTF8String& url) override {
        calls.push_back("begin " + std::string(url.c_str()));
        return ++lastToken;
    }
    void response(uint64_t token) override { calls.push_back("response " + std::to_string(token)); }
    void end(uint64_t token, int32_t code) override {
        calls.push_back("end " + std::to_string(token) + " " + std::to_string(code));
    }
    void bytes(uint64_t, uint32_t n) override {
        total += n;
        ++byteCalls;
    }
    int refs = 0;
    uint64_t lastToken = 0;
    uint64_t total = 0;
    int byteCalls = 0;
    std::vector<std::string> calls;
    ~RecordingLimiter() override = default;
};
