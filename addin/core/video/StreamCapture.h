#pragma once
// A capture device that a publishing stream sends from (a camera). The stream's frame step asks
// it for what has come due; the stream lets it go when another device is attached, when script
// attaches none, and when the stream goes.

class NetStream;

class StreamCaptureSource {
public:
    virtual ~StreamCaptureSource() = default;
    // Called from the stream's frame step while it publishes: encodes what is due and hands it to
    // the stream's Distribute.
    virtual void CaptureDue(NetStream* stream) = 0;
    // The stream took the device: it starts with a key frame.
    virtual void Link(NetStream* stream) = 0;
    // The stream lets the device go; nothing reaches the stream from it afterwards.
    virtual void Unlink(NetStream* stream) = 0;
    // The stream's next video frame goes out as a key frame (a resumed recording starts on one).
    virtual void RequestKeyframe(NetStream* /*stream*/) {}
};
