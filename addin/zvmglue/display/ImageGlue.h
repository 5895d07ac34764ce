#pragma once
// BitmapData: a script handle on a store of script bitmap pixels (BitmapDataStore of the bitmap
// filters). Transparent bitmaps store premultiplied colour; script reads and writes
// unpremultiplied 0xAARRGGBB words. Every member but dispose checks that the pixels exist
// (ArgumentError 2015 after dispose). Pixel writes end with the store's change notice.

#include <cstdint>
#include <vector>

#include "core/SRECT.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/system/TelemetryBitmapRegions.h"

class BitmapDataStore;
class PixelCanvas;

class BitmapDataObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kInvalidBitmapError = 2015;
    static constexpr int32_t kEncodeFailedError = 3699;
    static constexpr int32_t kShareableArrayError = 3735;

    BitmapDataObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {
        m_telemetryId = TelemetryBitmapDataId(core());
    }
    ~BitmapDataObject() override;

    // The store, with this object as one of its holders (the previous one released).
    void SetBitmap(BitmapDataStore* store);
    BitmapDataStore* bitmap() const { return m_bitmap; }
    // The canvas, or ArgumentError 2015 when there are no pixels.
    PixelCanvas* CheckValid();
    // The script object of a BitmapData argument (null stays null).
    static BitmapDataObject* FromObject(ZvmObject* object);
    // The bitmap's id in the telemetry stream (0 without telemetry).
    uint32_t telemetryId() const { return m_telemetryId; }

private:
#define BITMAP_DATA_OBJECT_FIELDS(F) F(BitmapDataStore*, m_bitmap) F(uint32_t, m_telemetryId)
    ZVM_GC_FIELDS(EventDispatcherObject, BITMAP_DATA_OBJECT_FIELDS)
};

class BitmapDataClass final : public ClassClosure {
public:
    explicit BitmapDataClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// Encodes the rectangle (pixels, inside the canvas) of a canvas as a JPEG file of the quality
// (0..100) on libjpeg; false when the library fails or a side is above 65500.
bool EncodeJpeg(PixelCanvas* canvas, const SRECT& rect, int32_t quality, std::vector<uint8_t>* out);
// The same as a JPEG XR file: quantization 0 (lossless) to 100, colour-space code 3 (4:4:4),
// 2 (4:2:2) or 1 (4:2:0), trimmed flexbits (ignored with alpha).
bool EncodeJpegXr(PixelCanvas* canvas, const SRECT& rect, int32_t quantization, int32_t colorSpace,
                  int32_t trimFlexBits, std::vector<uint8_t>* out);
// The same as a PNG file.
bool EncodePng(PixelCanvas* canvas, const SRECT& rect, bool fastCompression, std::vector<uint8_t>* out);
