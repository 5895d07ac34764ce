#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/engine/samples/MediaPin.h"
#include "mediasdk/kernel/Sync.h"

namespace mediasdk {

// What the ZLV readers pull from: `requestBytes(n)` hands exactly n bytes (fewer only where the input ends) to the
// reader's data entry, during the call (answer 0) or later (any other answer).
class ExactByteSource : public MediaPinPeer {
public:
    virtual int32_t requestBytes(int32_t n) = 0;
};

// Reads top-level boxes, skips everything before `mdat` and turns the ZLV tags inside it into
// samples for the linked receiver. It asks its source for exactly the bytes the current state
// needs, so it never holds more than one block.
class ZLVFragmentReader : public MediaPin, public DemuxDataInput {
public:
    enum State : int32_t {
        kNotStarted = 0,
        kReadBoxSize = 2,
        kReadBoxType = 3,
        kReadLargeSize = 4,
        kSkipBox = 5,
        kSkipLargeBox = 6,
        kReadFileHeader = 7,
        kSkipToFirstTag = 8,
        kReadTagHeader = 9,
        kReadTagBody = 10,
        kReadPreviousTagSize = 11,
        kFailed = 12,
        kNotZLV = 14,
    };
    static constexpr int32_t kModeRun = 2;
    static constexpr int32_t kModePause = 3;
    static constexpr uint32_t kMdat = 0x6D646174;
    // Skips go to the source in pieces of at most this size, so a large box asks no large block.
    static constexpr int32_t kSkipPiece = 0x100000;

    ZLVFragmentReader() = default;
    ~ZLVFragmentReader() override = default;

    // Starts at the box layer; 0 with the completion told when the first four bytes came during
    // the call, else 12.
    virtual int32_t parseHeader(ParseCompletion* completion);
    // Pumps on the caller's thread; 0.
    virtual int32_t parse(int32_t flag);
    virtual void setMode(int32_t) {}
    virtual bool acceptTag(int64_t) { return true; }
    int32_t getStreamFormat(demux::StreamFormat* out);

    // Requests block after block until a request does not complete, a stop, a terminal state or
    // a pause; answers the last request's code, 12 in a terminal state, 10 with no input linked,
    // and 0 when a stop or a pause ended the run.
    int32_t pump();

    bool receiveData(const uint8_t* bytes, int32_t length) override;

    // The receiver must be a DemuxReceiver, the peer an ExactByteSource (others link as nothing).
    bool link(PinDownstream* target) override;
    void attachUpstream(PinDownstream*) override {}
    void setPeer(MediaPinPeer* peer) override;

    int32_t state();

protected:
    // The byte count the current state asks for; -1 when it asks none.
    int32_t requestCount() const;
    // Issues the current state's request with the lock held.
    int32_t requestLocked();
    // Told when a block arrived outside a request of this reader's pump.
    virtual void blockArrivedLate() {}

    kernel::Mutex m_lock;  // recursive: the source may hand the block back inside the request
    int32_t m_state = kNotStarted;
    uint32_t m_boxSize = 0;
    uint32_t m_boxType = 0;
    int64_t m_largeSize = 0;
    int32_t m_skipCount = 0;
    uint8_t m_tagType = 0;
    int32_t m_tagDataSize = 0;
    int32_t m_tagTime = 0;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<int32_t> m_mode{0};
    // The source's answer to a request whose block is still on its way, 0 when none is: asking
    // again then would take the following bytes for the same request.
    int32_t m_awaitedAnswer = 0;

private:
    void consume(const uint8_t* bytes, int32_t length);
    void consumeTagBody(const uint8_t* bytes, int32_t length);
    // Takes the next piece of a skip of remaining bytes; moves to next when it is done.
    void skipped(int64_t& remaining, int32_t length, int32_t next);

    DemuxReceiver* m_receiver = nullptr;
    ExactByteSource* m_source = nullptr;
    bool m_inRequest = false;
};

}  // namespace mediasdk
