#pragma once
// What the codec tests (and the adapters' tests) share: a host, the MD5 of a picture as ffmpeg's framemd5 writes it,
// and a stream video message around a payload.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/videocodec/VideoCodec.h"

class TestHost : public VideoCodecHost {
public:
    std::mutex& KitMutex() override { return m_mutex; }
    bool IsPrivilegedContent() const override { return privileged; }
    BackgroundThreadPool* ThreadPool() override { return pool; }
    void CategoryLog(int32_t category, const char* line) override {
        std::lock_guard<std::mutex> lock(m_logLock);
        log.push_back(std::to_string(category) + ":" + line);
    }
    int32_t PhysicalCores() const override { return cores; }

    bool privileged = false;
    BackgroundThreadPool* pool = nullptr;
    int32_t cores = 1;
    std::vector<std::string> log;

private:
    std::mutex m_mutex;
    std::mutex m_logLock;
};

// The MD5 (lower-case hex) of the planes packed without padding, alpha last when present.
std::string PictureMd5(const KitPlanes& picture);
std::vector<uint8_t> VideoMessage(const std::vector<uint8_t>& payload, uint32_t timestamp = 0);
// Runs a command and gives its standard output.
std::string RunCommand(const std::string& command);
// The md5 column of framemd5 output, one entry a frame.
std::vector<std::string> FrameMd5Column(const std::string& framemd5);

// Our VP6 encoder (codecs/vp6enc) through its driver procedure: I420 pictures in, frames out.
class Vp6TestEncoder {
public:
    Vp6TestEncoder(int width, int height, int bitRate);
    ~Vp6TestEncoder();
    Vp6TestEncoder(const Vp6TestEncoder&) = delete;
    Vp6TestEncoder& operator=(const Vp6TestEncoder&) = delete;
    bool ok() const { return m_ok; }
    // False when the encoder fails; *key tells a key frame.
    bool Encode(const std::vector<uint8_t>& i420, bool forceKey, std::vector<uint8_t>* out, bool* key);

private:
    uint64_t m_handle = 0;
    int64_t m_capacity = 0;
    std::vector<uint8_t> m_input;  // the input format record
    std::vector<uint8_t> m_output;
    bool m_ok = false;
};
// A moving test pattern as I420.
std::vector<uint8_t> TestPicture(int width, int height, int frame);
