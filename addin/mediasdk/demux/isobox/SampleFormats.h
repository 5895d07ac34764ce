#pragma once

#include <cstddef>
#include <cstdint>

namespace mediasdk::isobox {

// The reader's codec id of a sample entry format (0 for unknown formats).
int32_t codecIdForFormat(uint32_t format);
// VP6, AVC, HEVC and image formats.
bool isVideoCodecId(int32_t codecId);
bool isAvcFormat(uint32_t format);
bool isHevcFormat(uint32_t format);
bool isAacFormat(uint32_t format);

// RFC 6381 codecs parameters, NUL-terminated in out (room bytes); false leaves out unchanged.
bool avcCodecString(uint32_t format, const uint8_t* config, size_t size, char* out, size_t room);
bool hevcCodecString(uint32_t format, const uint8_t* config, size_t size, char* out, size_t room);
void aacCodecString(uint32_t objectTypeIndication, uint32_t audioObjectType, char* out, size_t room);

}  // namespace mediasdk::isobox
