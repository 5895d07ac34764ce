#pragma once

#include <cstdint>

namespace mediasdk {

class ByteStream;
class MediaBuffer;

// A consumer of a byte source's data (a demuxer, a manifest loader).
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // The sink takes its own reference on the buffer.
    virtual void deliver(MediaBuffer* buffer) = 0;
    // Told the stream on connect and null on disconnect.
    virtual void connected(ByteStream* stream, void* arg) = 0;
    virtual void sinkQuery() {}
    virtual void streamRestarted() {}
};

// What consumers hold of a byte source.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual void release() { delete this; }
    virtual void close() {}
    virtual void setSink(ByteSink* sink, void* arg) = 0;
    virtual void clearSink(ByteSink* sink) = 0;
    virtual int32_t read(int32_t n) = 0;
    virtual int32_t requestWholeFile();
    virtual int32_t streamQuery() { return 0; }
    virtual bool isSeekable() { return false; }
    virtual bool seek(int64_t position) = 0;
    virtual int32_t fileSize(int64_t* size);
    virtual int32_t position(int64_t* position) = 0;
};

}  // namespace mediasdk
