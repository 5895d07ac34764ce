// The numbered stream operations both script engines share: the dispatcher's method numbers, its
// numeric getters and its calls that take one number.
#pragma once

#include <cstdint>
#include <string>

#include "core/video/NetStreamHost.h"

class NetStream;

enum StreamMethod : int32_t {
    kStreamClose = 0,
    kStreamAttachAudio = 1,
    kStreamAttachVideo = 2,
    kStreamSend = 3,
    kStreamSetBufferTime = 4,
    kStreamGetCheckPolicyFile = 5,
    kStreamSetCheckPolicyFile = 6,
    kStreamLegacyConstruct = 200,
    kStreamIdReply = 201,
    kStreamCall = 202,
    kStreamGetTime = 300,
    kStreamGetCurrentFps = 301,
    kStreamGetBufferTime = 302,
    kStreamGetBufferLength = 303,
    kStreamGetLiveDelay = 304,
    kStreamGetBytesLoaded = 305,
    kStreamGetBytesTotal = 306,
    kStreamGetTotalFrames = 307,
    kStreamSetTotalFrames = 308,
    kStreamGetVideoCodecID = 311,
    kStreamSetVideoCodecID = 312,
    kStreamGetAudioCodecID = 313,
    kStreamSetAudioCodecID = 314,
    kStreamGetFarId = 340,
    kStreamGetNearNonce = 341,
    kStreamGetFarNonce = 342,
    kStreamGetInfo = 343,
    kStreamGetMulticastInfo = 344,
    kStreamAttach = 345,
    kStreamGetMaxPauseBufferTime = 400,
    kStreamSetMaxPauseBufferTime = 401,
    kStreamGetBufferTimeMax = 410,
    kStreamSetBufferTimeMax = 411,
    kStreamGetBackBufferTime = 450,
    kStreamSetBackBufferTime = 451,
    kStreamGetBackBufferLength = 452,
    kStreamStep = 453,
    kStreamGetInBufferSeek = 454,
    kStreamSetInBufferSeek = 455,
    // The setter of the legacy engine's read-only properties: it does nothing.
    kStreamReadOnlySetter = 1000,
};

// Script seconds as unsigned milliseconds (NaN and negatives 0, at most 4294967295).
uint32_t StreamMilliseconds(double seconds);
bool IsStreamNumberProperty(int32_t method);
// The setters of the numeric properties (maxPauseBufferTime, bufferTimeMax, backBufferTime,
// inBufferSeek).
bool IsStreamPropertySetter(int32_t method);
// A numeric getter's value (0 without a stream); false (and 0) for a method that is no numeric
// getter.
bool StreamNumberProperty(NetStream* stream, int32_t method, double* value);
// A call with one number (close, the setters, step); false for a method that is none of them.
bool StreamNumberOperation(NetStream* stream, int32_t method, double value);
// The line of core/video/NetStream whose assertion a method that is neither a getter nor an
// operation logs: the numbers that name a setter without a handler have their own.
int32_t StreamUnhandledMethodLine(int32_t method);

// The figures of a stream's info object in the order of the script VM's NetStreamInfo
// constructor: rates and byte counts of all, audio, video and data, playback rate, dropped
// frames, buffered bytes and lengths of audio, video and data, SRTT, audio and video loss. All
// 0 without a stream.
enum StreamInfoFigure : int32_t {
    kInfoCurrentBytesPerSecond,
    kInfoByteCount,
    kInfoMaxBytesPerSecond,
    kInfoAudioBytesPerSecond,
    kInfoAudioByteCount,
    kInfoVideoBytesPerSecond,
    kInfoVideoByteCount,
    kInfoDataBytesPerSecond,
    kInfoDataByteCount,
    kInfoPlaybackBytesPerSecond,
    kInfoDroppedFrames,
    kInfoAudioBufferByteLength,
    kInfoVideoBufferByteLength,
    kInfoDataBufferByteLength,
    kInfoAudioBufferLength,
    kInfoVideoBufferLength,
    kInfoDataBufferLength,
    kInfoSrtt,
    kInfoAudioLossRate,
    kInfoVideoLossRate,
    kStreamInfoFigures
};
void StreamInfoFigures(NetStream* stream, double values[kStreamInfoFigures]);

// What both engines' connections queue for a stream's script (or the connection's, without a
// stream): a status event by its texts or as a prepared information object, a client call with
// its values, and the answer to a call.
struct StreamNotice {
    bool clientCall = false;
    double seconds = 0;
    std::string code, level, description, details;
    std::string name;
    StreamValues args;
    // A prepared information object, delivered whole.
    StreamValue info;
    // The answer to a call (args are its values), for the responder of callToken.
    uint64_t callToken = 0;
    bool callResult = false;
};
// A status event's texts (absent ones empty).
void SetStatusNotice(StreamNotice* notice, const char* code, const char* level, const char* description,
                     const char* details);
// A status event's information object, kept whole.
void SetStatusInfoNotice(StreamNotice* notice, const SolValue& info);
// A call of the stream's client handler `name`.
void SetClientCallNotice(StreamNotice* notice, const std::string& name, const StreamValues& args);
