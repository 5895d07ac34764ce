// The tagged file around JPEG XR codestreams: reads the image directories of a file in memory and
// writes the one-image files of bitmap encoding.
#pragma once

#include <cstdint>

#include "core/jpegxr/JxrStream.h"

// Status codes shared by the container and the image handle.
enum : int32_t {
    kJxrOk = 0,
    kJxrRange = -1,
    kJxrNotJxr = -2,
    kJxrTruncated = -4,
    kJxrMalformed = -5,
    kJxrNoMemory = -6,
};

enum : uint16_t {
    kJxrTagPixelFormat = 0xBC01,
    kJxrTagImageWidth = 0xBC80,
    kJxrTagImageHeight = 0xBC81,
    kJxrTagImageOffset = 0xBCC0,
    kJxrTagImageByteCount = 0xBCC1,
    kJxrTagAlphaOffset = 0xBCC2,
    kJxrTagAlphaByteCount = 0xBCC3,
    kJxrTagImageBandPresence = 0xBCC4,
    kJxrTagAlphaBandPresence = 0xBCC5,
};

class JxrContainer {
public:
    static constexpr int kMaxImages = 64;

    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint8_t loaded;
        uint64_t value;  // inline value, or the loaded array (a pointer)
    };

    static JxrContainer* Create();
    static void Destroy(JxrContainer* container);

    // Reading.
    int32_t Parse(const uint8_t* data, int32_t length);
    int32_t ImageCount();
    int PixelFormatIndex(int image);
    uint32_t Width(int image) { return RequiredValue(image, kJxrTagImageWidth); }
    uint32_t Height(int image) { return RequiredValue(image, kJxrTagImageHeight); }
    uint32_t ImageOffset(int image) { return RequiredValue(image, kJxrTagImageOffset); }
    uint32_t ImageByteCount(int image) { return RequiredValue(image, kJxrTagImageByteCount); }
    uint32_t AlphaOffset(int image) { return OptionalValue(image, kJxrTagAlphaOffset); }
    uint32_t AlphaByteCount(int image) { return OptionalValue(image, kJxrTagAlphaByteCount); }
    uint8_t ImageBandPresence(int image) { return BandPresence(image, kJxrTagImageBandPresence); }
    uint8_t AlphaBandPresence(int image) { return BandPresence(image, kJxrTagAlphaBandPresence); }
    // True when image i has the tag at all (whatever its value).
    bool HasTag(int image, uint16_t tag);
    int32_t Status() const { return m_status; }

    // Writing, in this order.
    int32_t BeginFile();
    int32_t AddImage();
    int32_t SetPixelFormat(int index);
    int32_t SetSize(uint32_t width, uint32_t height);
    int32_t SetSeparateAlpha(int flag);
    int32_t SetSpareFlag(int flag);
    int32_t WriteDirectory();
    int32_t FinishImage();
    int WriterPixelFormatIndex();
    JxrStream& Stream() { return m_writer; }

private:
    JxrContainer() = default;
    ~JxrContainer();
    int32_t Fail(int32_t status) {
        if (m_status == 0) m_status = status;
        return status;
    }
    const Entry* Find(int image, uint16_t tag);
    uint32_t RequiredValue(int image, uint16_t tag);
    uint32_t OptionalValue(int image, uint16_t tag);
    uint8_t BandPresence(int image, uint16_t tag);
    int32_t ReadEntries(JxrStream& in, int image, uint32_t count, uint32_t* fields);
    int32_t LoadValue(JxrStream& in, Entry& entry, uint32_t field);
    void WriteU16(uint32_t v);
    void WriteU32(uint32_t v);

    int32_t m_status = 0;
    int32_t m_imageCount = 0;
    uint32_t* m_entryCounts = nullptr;
    Entry** m_entries = nullptr;

    JxrStream m_writer;
    int32_t m_fileStart = 0;
    int32_t m_nextDirectoryField = 0;
    uint32_t m_imageOffset = 0;
    int32_t m_byteCountField = 0;
    int32_t m_alphaOffsetField = 0;
    int32_t m_alphaByteCountField = 0;
    int32_t m_imageEnd = 0;
    int m_spareFlag = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint8_t m_guid[16] = {};
    uint8_t m_separateAlpha = 0;
};
