#pragma once

#include "rtmfp/RtmfpBuffer.h"

// The bytes of RTMFP datagrams: variable-length unsigned integers (VLU), options, the scrambled
// session ID, the plaintext body's header and its chunks. Every reader is bounded by an end
// pointer and fails on what runs past it.

constexpr uint32_t kVluMaxBytes = 10;

// Packet flags.
constexpr uint8_t kPacketTimeCritical = 0x80;
constexpr uint8_t kPacketTimeCriticalReverse = 0x40;
constexpr uint8_t kPacketTimestamp = 0x08;
constexpr uint8_t kPacketTimestampEcho = 0x04;
constexpr uint8_t kPacketModeMask = 0x03;
constexpr uint8_t kPacketModeInitiator = 1;
constexpr uint8_t kPacketModeResponder = 2;
constexpr uint8_t kPacketModeStartup = 3;

// Chunk types.
constexpr uint8_t kChunkIHello = 0x30;
constexpr uint8_t kChunkForwardedIHello = 0x0f;
constexpr uint8_t kChunkRHello = 0x70;
constexpr uint8_t kChunkRedirect = 0x71;
constexpr uint8_t kChunkIIKeying = 0x38;
constexpr uint8_t kChunkRIKeying = 0x78;
constexpr uint8_t kChunkCookieChange = 0x79;
constexpr uint8_t kChunkPing = 0x01;
constexpr uint8_t kChunkPingReply = 0x41;
constexpr uint8_t kChunkSessionCloseRequest = 0x0c;
constexpr uint8_t kChunkSessionCloseAck = 0x4c;
constexpr uint8_t kChunkUserData = 0x10;
constexpr uint8_t kChunkNextUserData = 0x11;
constexpr uint8_t kChunkBufferProbe = 0x18;
constexpr uint8_t kChunkAckBitmap = 0x50;
constexpr uint8_t kChunkAckRanges = 0x51;
constexpr uint8_t kChunkFlowException = 0x5e;
constexpr uint8_t kChunkPadding = 0xff;
constexpr uint32_t kChunkHeaderBytes = 3;

// User data flags.
constexpr uint8_t kUserDataOptions = 0x80;
constexpr uint8_t kUserDataFragmentMask = 0x30;
constexpr uint8_t kUserDataAbandon = 0x02;
constexpr uint8_t kUserDataFinal = 0x01;

// 1 to 10 bytes, most significant group first.
uint32_t encodeVlu(uint64_t value, uint8_t* out);
// Bytes used, or 0 when the VLU does not end before end or is longer than 10 bytes. A value
// beyond 64 bits reads as all ones.
uint32_t decodeVlu(const uint8_t* bytes, uint64_t* value, const uint8_t* end);
// A VLU whose value must fit between its own end and end; bytes used, or 0.
uint32_t decodeVluLength(const uint8_t* bytes, uint32_t* length, const uint8_t* end);
bool appendVlu(uint64_t value, RtmfpBuffer* buffer);
// VLU(length of type and value), VLU(type), value; on failure the buffer keeps its old length.
bool appendOption(uint64_t type, const void* value, uint32_t length, RtmfpBuffer* buffer);

// Calls visit for every option until the marker (length 0) or the end of the field; false for a
// malformed list. *used (when given) receives the bytes read, the marker included.
using OptionVisit = bool (*)(uint64_t type, const uint8_t* value, uint32_t length, void* context);
bool parseOptionList(const uint8_t* bytes, const uint8_t* end, OptionVisit visit, void* context, uint32_t* used);

// The session ID carried by a datagram: bytes 0..3 XOR 4..7 XOR 8..11, missing bytes as zero,
// least significant first.
uint32_t datagramSessionId(const uint8_t* datagram, uint32_t length);
// Writes the scrambled session ID into bytes 0..3 of a datagram of at least 4 bytes.
void scrambleSessionId(uint8_t* datagram, uint32_t length, uint32_t sessionId);
