#include "core/jpegxr/JxrPixelFormat.h"

#include <cstring>

const uint8_t kJxrGuidPrefix[15] = {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B,
                                    0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9};

// clang-format off
const JxrPixelFormat JxrPixelFormatTable[kJxrPixelFormatCount] = {
    {0x0D, 7, 1, 3, false}, {0x0C, 7, 1, 3, false}, {0x0E, 7, 1, 3, false}, {0x15, 7, 2, 3, false},
    {0x12, 7, 3, 3, false}, {0x3B, 7, 4, 3, false}, {0x18, 7, 6, 3, false}, {0x40, 7, 3, 3, false},
    {0x42, 7, 4, 3, false}, {0x41, 7, 6, 3, false}, {0x1B, 7, 7, 3, false}, {0x0F, 7, 1, 4, true},
    {0x16, 7, 2, 4, true},  {0x1D, 7, 3, 4, true},  {0x3A, 7, 4, 4, true},  {0x1E, 7, 6, 4, true},
    {0x19, 7, 7, 4, true},  {0x10, 7, 1, 4, true},  {0x17, 7, 2, 4, true},  {0x1A, 7, 7, 4, true},
    {0x1C, 4, 1, 4, false}, {0x2C, 4, 1, 5, true},  {0x1F, 4, 2, 4, false}, {0x2D, 4, 2, 5, true},
    {0x20, 6, 1, 3, false}, {0x21, 6, 1, 4, false}, {0x22, 6, 1, 5, false}, {0x23, 6, 1, 6, false},
    {0x24, 6, 1, 7, false}, {0x25, 6, 1, 8, false}, {0x2E, 6, 1, 4, true},  {0x2F, 6, 1, 5, true},
    {0x30, 6, 1, 6, true},  {0x31, 6, 1, 7, true},  {0x32, 6, 1, 8, true},  {0x33, 6, 1, 9, true},
    {0x26, 6, 2, 3, false}, {0x27, 6, 2, 4, false}, {0x28, 6, 2, 5, false}, {0x29, 6, 2, 6, false},
    {0x2A, 6, 2, 7, false}, {0x2B, 6, 2, 8, false}, {0x34, 6, 2, 4, true},  {0x35, 6, 2, 5, true},
    {0x36, 6, 2, 6, true},  {0x37, 6, 2, 7, true},  {0x38, 6, 2, 8, true},  {0x39, 6, 2, 9, true},
    {0x08, 0, 1, 1, false}, {0x0B, 0, 2, 1, false}, {0x13, 0, 3, 1, false}, {0x3E, 0, 4, 1, false},
    {0x3F, 0, 6, 1, false}, {0x11, 0, 7, 1, false}, {0x05, 0, 0, 1, false}, {0x09, 7, 8, 3, false},
    {0x0A, 7, 10, 3, false}, {0x14, 7, 9, 3, false}, {0x3D, 8, 1, 3, false}, {0x54, 5, 1, 4, false},
    {0x55, 5, 2, 4, false}, {0x56, 5, 1, 5, true},  {0x43, 5, 2, 5, true},  {0x44, 1, 1, 3, false},
    {0x45, 2, 1, 3, false}, {0x46, 2, 9, 3, false}, {0x47, 2, 2, 3, false}, {0x48, 3, 1, 3, false},
    {0x49, 3, 9, 3, false}, {0x4A, 3, 2, 3, false}, {0x4B, 3, 3, 3, false}, {0x4C, 1, 1, 4, true},
    {0x4D, 2, 1, 4, true},  {0x4E, 2, 9, 4, true},  {0x4F, 2, 2, 4, true},  {0x50, 3, 1, 4, true},
    {0x51, 3, 9, 4, true},  {0x52, 3, 2, 4, true},  {0x53, 3, 3, 4, true},
};
// clang-format on

int JxrPixelFormatIndex(const uint8_t guid[16]) {
    if (memcmp(guid, kJxrGuidPrefix, sizeof kJxrGuidPrefix) != 0) return kJxrNoPixelFormat;
    for (int i = 0; i < kJxrPixelFormatCount; i++)
        if (JxrPixelFormatTable[i].guidLastByte == guid[15]) return i;
    return kJxrNoPixelFormat;
}

bool JxrPixelFormatGuid(int index, uint8_t guid[16]) {
    if (index < 0 || index >= kJxrPixelFormatCount) return false;
    memcpy(guid, kJxrGuidPrefix, sizeof kJxrGuidPrefix);
    guid[15] = JxrPixelFormatTable[index].guidLastByte;
    return true;
}
