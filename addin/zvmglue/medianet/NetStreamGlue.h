#pragma once
// NetStream: a script stream over a ScriptStream on its connection. The script class turns each
// operation into a numbered call (getters, setters, close, step) or a command (play, seek, pause,
// publish, ...) that the stream's controller acts on or sends to the server. Status events and
// the client's handlers come back through the callback the constructor was given.

#include <cstdint>

#include "core/video/NetStreamHost.h"
#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class PlayerZvmCore;
class ScriptObject;
class ScriptStream;
class ZvmCore;

class NetStreamObject final : public EventDispatcherObject {
public:
    // The dispatcher's method numbers.
    enum Method : int32_t {
        kClose = 0,
        kSetBufferTime = 4,
        kGetTime = 300,
        kGetCurrentFps = 301,
        kGetBufferTime = 302,
        kGetBufferLength = 303,
        kGetLiveDelay = 304,
        kGetBytesLoaded = 305,
        kGetBytesTotal = 306,
        kGetTotalFrames = 307,
        kGetVideoCodecID = 311,
        kGetAudioCodecID = 313,
        kGetMaxPauseBufferTime = 400,
        kSetMaxPauseBufferTime = 401,
        kGetBufferTimeMax = 410,
        kSetBufferTimeMax = 411,
        kGetBackBufferTime = 450,
        kSetBackBufferTime = 451,
        kGetBackBufferLength = 452,
        kStep = 453,
        kGetInBufferSeek = 454,
        kSetInBufferSeek = 455,
    };
    // Script errors of the constructor.
    static constexpr int32_t kNullArgumentError = 2007;
    static constexpr int32_t kNotConnectedError = 2126;
    // A peer ID the connection's protocol cannot serve.
    static constexpr int32_t kPeerIdError = 2129;
    // A group stream used while the peer-assisted networking permission is not granted.
    static constexpr int32_t kPeerAssistPendingError = 2154;

    NetStreamObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~NetStreamObject() override;

    ScriptStream* stream() const { return m_stream; }
    void setStream(ScriptStream* stream) { m_stream = stream; }
    ZvmObject* callback() const { return m_callback; }

    void Construct(ZvmObject* connection, String* peerId, ZvmObject* callback);
    // Script's attach: the stream moves to the connection when both are connected to servers.
    void Attach(ZvmObject* connection);
    // A numbered getter (0 without a stream) and a numbered call with one number.
    double GetNumber(int32_t method);
    void InvokeNumber(int32_t method, double value);

private:
#define NET_STREAM_OBJECT_FIELDS(F)                                                                                    \
    F(ScriptStream*, m_stream) F(zvm::RCMember<ZvmObject>, m_callback) F(zvm::RCMember<ZvmObject>, m_connection)
    ZVM_GC_FIELDS(EventDispatcherObject, NET_STREAM_OBJECT_FIELDS)
};

// The core stream of a NetStream object for one of its natives (none without one); a group
// stream waiting for the peer-assisted networking permission raises script error 2154.
ScriptStream* NetStreamForCall(ScriptObject* self);

class NetStreamClass final : public ClassClosure {
public:
    explicit NetStreamClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// A wire value as a script value: numbers, booleans, strings, null and undefined as themselves,
// objects and ECMA arrays as objects, strict arrays as arrays, dates as their milliseconds;
// nested values below SolValue::kMaxNesting, deeper ones undefined.
Atom StreamValueToAtom(PlayerZvmCore* host, const SolValue* value, int32_t depth);
// A script value as a wire value, the same kinds the other way; functions and other objects
// without dynamic properties become empty objects. Reads no getter and runs no script.
StreamValue AtomToStreamValue(ZvmCore* core, Atom atom, int32_t depth);
