#pragma once
// One decoded video picture in planar YUV 4:2:0 form: a luma plane, two chroma planes of half
// width and half height and an optional alpha plane. It owns one allocation for all planes or is
// attached to planes a decoder owns; it copies another picture, and converts packed 4:2:2 and
// luma plus interleaved chroma pictures (cropped, rows scaled) into its own planes.
//
// Not locked: one decoder thread writes an image and hands it over through the video pipeline's
// own synchronisation.

#include <cstdint>
#include <memory>

class YuvColorConverter;

// A picture's planes as the video pipeline hands them over.
struct YuvPlaneSet {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    uint8_t* a = nullptr;
    int32_t strideY = 0;
    int32_t strideUV = 0;
    int32_t strideA = 0;  // 0 without alpha
};

struct YuvCrop {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

class YuvImage {
public:
    enum Format : int32_t { kPlanar = 1, kPlanarAlpha = 2, kConverted = 3 };
    // Source layouts of ConvertFrom; any other code is planar 4:2:0.
    enum Layout : int32_t { kPacked2vuy = 5, kPackedYuyv = 7, kInterleavedChroma = 8 };
    // ConvertFrom flags: average each row with the next; use the scratch buffer when scaling.
    static constexpr uint32_t kAverageRows = 1;
    static constexpr uint32_t kScaleInScratch = 2;

    YuvImage();
    virtual ~YuvImage();
    YuvImage(const YuvImage&) = delete;
    YuvImage& operator=(const YuvImage&) = delete;

    // The planes for writing; counts a change.
    YuvPlaneSet Modify();
    bool Allocate(int32_t strideY, int32_t strideUV, int32_t strideA, int32_t alignment);
    bool SetFormat(int32_t format, int32_t width, int32_t height, int32_t alignment, int32_t strideA, int32_t strideY,
                   int32_t strideUV);
    void Attach(const YuvPlaneSet& planes, int32_t width, int32_t height);
    void CopyFrom(const YuvPlaneSet& planes, int32_t width, int32_t height);
    // A change of matrix or range drops the converter made for the old one.
    void SetColorSpace(int32_t matrix, bool fullRange);
    // The converter of the image's colour space, made on first use.
    const YuvColorConverter* GetConverter();
    // width and height: the source picture's size (the image's when it has no storage yet).
    bool ConvertFrom(const YuvPlaneSet& source, const YuvCrop& crop, int32_t width, int32_t height, int32_t layout,
                     uint32_t flags);

    uint32_t changeCount() const { return m_changeCount; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t format() const { return m_format; }
    int32_t alignment() const { return m_alignment; }
    const YuvPlaneSet& planes() const { return m_planes; }
    bool ownsPlanes() const { return m_ownsPlanes; }
    int32_t colorMatrix() const { return m_colorMatrix; }
    bool fullRange() const { return m_fullRange; }
    // How many allocations of plane storage were made (tests).
    uint32_t allocationCount() const { return m_allocationCount; }
    // What producers leave for consumers; the image never interprets it.
    int32_t producerData[6] = {1, 1, 0, 0, 0, 0};

private:
    void FreeStorage();
    void ResetPlanes();
    uint8_t* Scratch(uint64_t size);

    uint32_t m_changeCount = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_alignment = 0;
    YuvPlaneSet m_planes;
    int32_t m_format = 0;
    bool m_ownsPlanes = false;
    int32_t m_colorMatrix = 0;
    bool m_fullRange = false;
    std::unique_ptr<YuvColorConverter> m_converter;
    uint8_t* m_storage = nullptr;
    uint8_t* m_scratch = nullptr;
    uint64_t m_scratchSize = 0;
    uint32_t m_allocationCount = 0;
};
