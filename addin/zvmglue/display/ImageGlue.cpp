// BitmapData's natives: construction within the content version's size rule, pixel access, the
// image operations of the bitmap filters' pixel routines, and encoding to PNG and JPEG.
#include "zvmglue/display/ImageGlue.h"

// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/PNGWriter.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/BitmapNoise.h"
#include "core/bmpfilters/BitmapPixelOps.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/VectorClass.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/events/MouseGlue.h"
#include "zvmglue/geometry/GeometryHooks.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kRangeError = 2006;
constexpr int32_t kUnknownOptionError = 2004;
constexpr int32_t kWrongObjectError = 2005;
constexpr int32_t kInvalidArgumentError = 1508;
constexpr int32_t kMaxJpegSide = 65500;

uint32_t Premultiply(uint32_t color) { return ScalePixelByAlpha(color | 0xFF000000u, color >> 24); }

// The colour as stored: premultiplied in a transparent canvas, opaque otherwise.
uint32_t StoredColor(PixelCanvas* canvas, uint32_t color) {
    return canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha ? Premultiply(color) : (color | 0xFF000000u);
}

[[noreturn]] void Throw(ZvmObject* object, uint32_t classIndex, int32_t id) {
    object->toplevel()->throwErrorOfClass(classIndex, id);
}

void CheckNull(ZvmObject* self, const void* value, const char* name) {
    if (value == nullptr) PlayerToplevelOf(self->toplevel())->CheckNullArgument(kNullAtom, name);
}

SRECT ToRect(ZvmObject* self, ScriptObject* rect) {
    IntRect r = RectangleToIntRect(self->toplevel(), reinterpret_cast<ZvmObject*>(rect));
    SRECT out;
    out.xmin = r.xmin;
    out.xmax = r.xmax;
    out.ymin = r.ymin;
    out.ymax = r.ymax;
    return out;
}

// Clipped to the canvas; empty when nothing of it remains (a zero-width result is not empty).
SRECT ClipToCanvas(const SRECT& r, PixelCanvas* canvas) {
    SRECT out;
    if (SRECT::IsEmpty(r)) return out;
    out.xmin = std::max(r.xmin, 0);
    out.xmax = std::min(r.xmax, canvas->CanvasWidth());
    out.ymin = std::max(r.ymin, 0);
    out.ymax = std::min(r.ymax, canvas->CanvasHeight());
    if (out.xmax < out.xmin || out.ymax < out.ymin) SRECT::SetEmpty(&out);
    return out;
}

Atom PublicProperty(ZvmCore* core, ZvmObject* object, const char* name) {
    return object->toplevel()->getPublicProperty(object->toAtom(), core->internConstantString(name));
}

double NumberProperty(ZvmCore* core, ZvmObject* object, const char* name) {
    return core->number(PublicProperty(core, object, name));
}

// A point's coordinates truncated toward zero (NaN and values out of range as 0).
SPOINT ToPoint(ZvmCore* core, ScriptObject* point) {
    SPOINT out;
    if (point == nullptr) return out;
    auto* object = reinterpret_cast<ZvmObject*>(point);
    double x = NumberProperty(core, object, "x");
    double y = NumberProperty(core, object, "y");
    out.x = std::isfinite(x) && std::fabs(x) < 2147483647.0 ? static_cast<int32_t>(x) : 0;
    out.y = std::isfinite(y) && std::fabs(y) < 2147483647.0 ? static_cast<int32_t>(y) : 0;
    return out;
}

// The area a source rectangle covers when placed at the point.
SRECT DestinationArea(const SRECT& source, const SPOINT& point) {
    int32_t w = source.xmax - source.xmin;
    int32_t h = source.ymax - source.ymin;
    SRECT out;
    out.xmin = point.x + std::min(w, 0);
    out.xmax = point.x + std::max(w, 0);
    out.ymin = point.y + std::min(h, 0);
    out.ymax = point.y + std::max(h, 0);
    return out;
}

BitmapDataObject* AsBitmap(ScriptObject* self) { return reinterpret_cast<BitmapDataObject*>(self); }

// A BitmapData argument that must be there and valid.
PixelCanvas* SourceCanvas(BitmapDataObject* self, ScriptObject* source, const char* name) {
    CheckNull(self, source, name);
    BitmapDataObject* other = BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(source));
    if (other == nullptr) Throw(self, Toplevel::kArgumentErrorClassIndex, kWrongObjectError);
    return other->CheckValid();
}

}  // namespace

// ---- The object.

BitmapDataObject::~BitmapDataObject() { SetBitmap(nullptr); }

void BitmapDataObject::SetBitmap(BitmapDataStore* store) {
    BitmapDataStore* old = m_bitmap;
    m_bitmap = store;
    if (store != nullptr) {
        store->AddRef(nullptr);
        // The pixels count as memory this object holds, for the collector's pacing.
        store->SetMemoryReport(core()->gc());
    }
    if (old != nullptr) {
        if (old != store) old->SetMemoryReport(nullptr);
        if (!old->Release(nullptr)) delete old;
    }
}

PixelCanvas* BitmapDataObject::CheckValid() {
    if (m_bitmap == nullptr || !m_bitmap->HasContent())
        Throw(this, Toplevel::kArgumentErrorClassIndex, kInvalidBitmapError);
    return m_bitmap->Canvas();
}

BitmapDataObject* BitmapDataObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kBitmapDataClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<BitmapDataObject*>(object);
}

BitmapDataClass::BitmapDataClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* BitmapDataClass::create(VTable* cvtable) { return createNative<BitmapDataClass>(cvtable); }

ZvmObject* BitmapDataClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<BitmapDataObject>(cls); }

// ---- Encoders.

namespace {

struct JpegErrorExit {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// The library may not go on after an error: leave the compression through the jump.
void JpegErrorExitHook(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrorExit*>(info->err)->jump, 1); }
void JpegMessageHook(j_common_ptr) {}

// Everything libjpeg touches lives here, so no C++ object with a destructor sits between the
// jump's setjmp and longjmp.
bool CompressRows(PixelCanvas* canvas, const SRECT& rect, int32_t quality, unsigned char** bytes, unsigned long* size) {
    int32_t stride = 0;
    uint8_t* first = GetPixelAddress(canvas, rect, &stride);
    if (first == nullptr) return false;
    jpeg_compress_struct info;
    JpegErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExitHook;
    error.manager.output_message = JpegMessageHook;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, bytes, size);
    info.image_width = static_cast<JDIMENSION>(rect.xmax - rect.xmin);
    info.image_height = static_cast<JDIMENSION>(rect.ymax - rect.ymin);
    // The canvas's words in memory: blue, green, red, alpha (ignored).
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, FALSE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = first + static_cast<ptrdiff_t>(stride) * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool EncodeJpeg(PixelCanvas* canvas, const SRECT& rect, int32_t quality, std::vector<uint8_t>* out) {
    if (canvas->CanvasWidth() > kMaxJpegSide || canvas->CanvasHeight() > kMaxJpegSide) return false;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    bool ok = CompressRows(canvas, rect, quality, &bytes, &size);
    if (ok && bytes != nullptr) out->insert(out->end(), bytes, bytes + size);
    std::free(bytes);
    return ok && size > 0;
}

namespace {

struct JxrSource {
    PixelCanvas* canvas;
    SRECT rect;
    bool transparent;
};

// The codec pulls the rectangle one macroblock at a time: red, green, blue (and alpha) as stored,
// 0 beyond the rectangle.
void FillJxrBlock(JxrImage* image, int mbColumn, int mbRow, int32_t* block) {
    const auto* source = static_cast<const JxrSource*>(image->UserData());
    const int32_t channels = source->transparent ? 4 : 3;
    const int32_t width = source->rect.xmax - source->rect.xmin;
    const int32_t height = source->rect.ymax - source->rect.ymin;
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const int32_t px = mbColumn * 16 + x;
            const int32_t py = mbRow * 16 + y;
            int32_t* out = block + (y * 16 + x) * channels;
            const bool inside = px < width && py < height;
            const uint32_t v = inside ? source->canvas->Pixel(source->rect.xmin + px, source->rect.ymin + py) : 0;
            out[0] = static_cast<int32_t>((v >> 16) & 0xFF);
            out[1] = static_cast<int32_t>((v >> 8) & 0xFF);
            out[2] = static_cast<int32_t>(v & 0xFF);
            if (channels == 4) out[3] = static_cast<int32_t>(v >> 24);
        }
    }
}

constexpr int32_t kJxrOpaqueFormat = 1;
constexpr int32_t kJxrAlphaFormat = 17;

}  // namespace

bool EncodeJpegXr(PixelCanvas* canvas, const SRECT& rect, int32_t quantization, int32_t colorSpace,
                  int32_t trimFlexBits, std::vector<uint8_t>* out) {
    const bool transparent = canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha;
    JxrContainer* container = JxrContainer::Create();
    if (container == nullptr) return false;
    container->BeginFile();
    container->AddImage();
    container->SetPixelFormat(transparent ? kJxrAlphaFormat : kJxrOpaqueFormat);
    container->SetSize(static_cast<uint32_t>(rect.xmax - rect.xmin), static_cast<uint32_t>(rect.ymax - rect.ymin));
    container->SetSeparateAlpha(0);
    container->SetSpareFlag(0);
    JxrWindow window = {};
    JxrImage* image = JxrImage::CreateForEncode(static_cast<uint32_t>(rect.xmax - rect.xmin),
                                                static_cast<uint32_t>(rect.ymax - rect.ymin), &window);
    if (image == nullptr) {
        JxrContainer::Destroy(container);
        return false;
    }
    const int internal = colorSpace == 2 ? kJxrYuv422 : colorSpace == 1 ? kJxrYuv420 : kJxrYuv444;
    image->SetInternalColorFormat(internal, 4);
    image->SetOutputColorFormat(kJxrRgb);
    image->SetOutputBitDepth(kJxrBd8);
    image->SetBandsPresent(0);
    image->SetTrimFlexBits(transparent ? 0 : trimFlexBits);
    image->SetOverlapMode(0);
    image->SetHardTiling(1);
    image->SetFrequencyMode(0);
    image->SetProfile(111);
    image->SetLevel(255);
    image->SetLongWord(1);
    image->SetAlphaPlane(transparent ? 1 : 0);
    image->SetTileColumns(1);
    image->SetTileRows(1);
    const int32_t q = quantization;
    if (q == 0) {
        image->SetLosslessQuantizers();
    } else {
        image->SetUniformQuantizer(q <= 15 ? 2 * q : q <= 48 ? q + 18 : q + 20);
    }
    container->WriteDirectory();
    JxrSource source{canvas, rect, transparent};
    image->SetBlockInput(FillJxrBlock);
    image->SetUserData(&source);
    const int32_t status = image->Encode(container);
    JxrImage::Destroy(image);
    bool ok = status == 0 && container->FinishImage() == 0;
    if (ok) {
        JxrStream& stream = container->Stream();
        out->insert(out->end(), stream.Data(), stream.Data() + stream.Length());
    }
    JxrContainer::Destroy(container);
    return ok;
}

bool EncodePng(PixelCanvas* canvas, const SRECT& rect, bool fastCompression, std::vector<uint8_t>* out) {
    PNGByteArrayStream stream(*out, static_cast<uint32_t>(out->size()));
    return PNGWriter::Encode(*canvas, rect, stream, fastCompression);
}

// ---- The natives.

namespace zvmglue {

void BitmapData_ctor(ZvmCore* core, ScriptObject* self, int32_t width, int32_t height, bool transparent,
                     uint32_t fillColor) {
    BitmapDataObject* object = AsBitmap(self);
    CorePlayer* player = PlayerCoreOf(core)->player();
    // A class the movie binds to a bitmap character shares the character's pixels; the arguments
    // are not used then.
    BitmapDataStore* store = nullptr;
    if (!PlayerCoreOf(core)->BoundBitmapStore(object, &store)) {
        store = new BitmapDataStore();
        store->InitWithSize(width, height, transparent, fillColor,
                            player != nullptr ? player->GetCurrentDwzVersion() : 0);
    }
    if (store == nullptr || !store->HasContent()) {
        delete store;
        Throw(object, Toplevel::kArgumentErrorClassIndex, BitmapDataObject::kInvalidBitmapError);
    }
    object->SetBitmap(store);
    if (object->telemetryId() != 0)
        WriteTelemetryBitmapCreated(core, store->Canvas()->CanvasWidth(), store->Canvas()->CanvasHeight(),
                                    object->telemetryId());
}

int32_t BitmapData_getWidth(ZvmCore*, ScriptObject* self) { return AsBitmap(self)->CheckValid()->CanvasWidth(); }
int32_t BitmapData_getHeight(ZvmCore*, ScriptObject* self) { return AsBitmap(self)->CheckValid()->CanvasHeight(); }
bool BitmapData_getTransparent(ZvmCore*, ScriptObject* self) {
    return AsBitmap(self)->CheckValid()->PixelFormat() == Canvas::kFormatPremultipliedAlpha;
}

ScriptObject* BitmapData_clone(ZvmCore* core, ScriptObject* self) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(kBitmapDataClassId);
    Atom argv[3] = {cls->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(1)};
    auto* copy = static_cast<BitmapDataObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(2, argv))));
    auto* store = new BitmapDataStore();
    store->InitWithCanvas(canvas);
    if (!store->HasContent()) {
        delete store;
        Throw(object, Toplevel::kArgumentErrorClassIndex, BitmapDataObject::kInvalidBitmapError);
    }
    copy->SetBitmap(store);
    return reinterpret_cast<ScriptObject*>(copy);
}

uint32_t BitmapData_getPixel(ZvmCore*, ScriptObject* self, int32_t x, int32_t y) {
    return BitmapPixelOps::GetPixel32(AsBitmap(self)->CheckValid(), x, y) & 0xFFFFFFu;
}

uint32_t BitmapData_getPixel32(ZvmCore*, ScriptObject* self, int32_t x, int32_t y) {
    return BitmapPixelOps::GetPixel32(AsBitmap(self)->CheckValid(), x, y);
}

namespace {
bool Inside(PixelCanvas* canvas, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < canvas->CanvasWidth() && y < canvas->CanvasHeight();
}
}  // namespace

void BitmapData_setPixel(ZvmCore*, ScriptObject* self, int32_t x, int32_t y, uint32_t color) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    if (!Inside(canvas, x, y)) return;
    BitmapPixelOps::SetPixel(canvas, x, y, color);
    object->bitmap()->InvalidateRect(MakeRect(x, y, x + 1, y + 1));
}

void BitmapData_setPixel32(ZvmCore*, ScriptObject* self, int32_t x, int32_t y, uint32_t color) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    if (!Inside(canvas, x, y)) return;
    BitmapPixelOps::SetPixel32(canvas, x, y, color);
    object->bitmap()->InvalidateRect(MakeRect(x, y, x + 1, y + 1));
}

void BitmapData_fillRect(ZvmCore*, ScriptObject* self, ScriptObject* rect, uint32_t color) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, rect, "rect");
    SRECT r = ToRect(object, rect);
    FillCanvasRect(canvas, r, StoredColor(canvas, color));
    object->bitmap()->InvalidateRect(r);
}

ScriptObject* BitmapData_getVector(ZvmCore*, ScriptObject* self, ScriptObject* rect) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, rect, "rect");
    SRECT r = ClipToCanvas(ToRect(object, rect), canvas);
    int64_t count = SRECT::IsEmpty(r) ? 0 : int64_t{r.xmax - r.xmin} * (r.ymax - r.ymin);
    auto* cls = static_cast<TypedVectorClass*>(object->toplevel()->getBuiltinClass(Toplevel::kVectorUIntClassIndex));
    VectorBaseObject* vector = cls->newVector(static_cast<uint32_t>(count), false);
    uint32_t index = 0;
    for (int32_t y = r.ymin; count > 0 && y < r.ymax; ++y) {
        for (int32_t x = r.xmin; x < r.xmax; ++x) {
            vector->setUintProperty(index++, ZvmCore::uintToAtom(BitmapPixelOps::GetPixel32(canvas, x, y)));
        }
    }
    return reinterpret_cast<ScriptObject*>(vector);
}

void BitmapData_setVector(ZvmCore*, ScriptObject* self, ScriptObject* rect, ScriptObject* inputVector) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, rect, "rect");
    CheckNull(object, inputVector, "imputVector");
    SRECT r = ClipToCanvas(ToRect(object, rect), canvas);
    if (SRECT::IsEmpty(r)) return;
    auto* vector = reinterpret_cast<UIntVectorObject*>(inputVector);
    int64_t count = int64_t{r.xmax - r.xmin} * (r.ymax - r.ymin);
    if (vector->getLengthProperty() < count) Throw(object, Toplevel::kRangeErrorClassIndex, kRangeError);
    uint32_t index = 0;
    for (int32_t y = r.ymin; y < r.ymax; ++y) {
        for (int32_t x = r.xmin; x < r.xmax; ++x) canvas->SetPixel(x, y, StoredColor(canvas, vector->get(index++)));
    }
    object->bitmap()->InvalidateRect(r);
}

void BitmapData_copyPixelsToByteArray(ZvmCore*, ScriptObject* self, ScriptObject* rect, ScriptObject* data) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, rect, "rect");
    CheckNull(object, data, "data");
    SRECT r = ClipToCanvas(ToRect(object, rect), canvas);
    if (SRECT::IsEmpty(r)) return;
    auto* array = reinterpret_cast<ByteArrayObject*>(data);
    const uint64_t bytes =
        uint64_t{static_cast<uint32_t>(r.xmax - r.xmin)} * static_cast<uint32_t>(r.ymax - r.ymin) * 4;
    const uint64_t end = uint64_t{array->data().position()} + bytes;
    if (bytes > UINT32_MAX || end > UINT32_MAX) Throw(object, Toplevel::kMemoryErrorClassIndex, 1000);
    if (array->data().length() < end) array->data().setLength(static_cast<uint32_t>(end), false);
    // Each word in the array's byte order: alpha, red, green, blue for a big-endian one.
    for (int32_t y = r.ymin; y < r.ymax; ++y) {
        for (int32_t x = r.xmin; x < r.xmax; ++x) array->data().writeU32(BitmapPixelOps::GetPixel32(canvas, x, y));
    }
}

void BitmapData_setPixels(ZvmCore*, ScriptObject* self, ScriptObject* rect, ScriptObject* inputByteArray) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, rect, "rect");
    CheckNull(object, inputByteArray, "inputByteArray");
    SRECT r = ClipToCanvas(ToRect(object, rect), canvas);
    if (SRECT::IsEmpty(r)) return;
    auto* array = reinterpret_cast<ByteArrayObject*>(inputByteArray);
    // Rows and pixels written before the data ends keep their values: each is stored as read, and
    // the read that runs out raises EOFError.
    for (int32_t y = r.ymin; y < r.ymax; ++y) {
        for (int32_t x = r.xmin; x < r.xmax; ++x) {
            const uint32_t value = array->data().readU32();
            canvas->SetPixel(x, y, StoredColor(canvas, value));
            object->bitmap()->InvalidateRect(MakeRect(x, y, x + 1, y + 1));
        }
    }
}

ScriptObject* BitmapData_histogram(ZvmCore* core, ScriptObject* self, ScriptObject* hRect) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    SRECT r = hRect != nullptr ? ClipToCanvas(ToRect(object, hRect), canvas) : canvas->Bounds();
    double counts[4][256] = {};
    for (int32_t y = r.ymin; !SRECT::IsEmpty(r) && y < r.ymax; ++y) {
        for (int32_t x = r.xmin; x < r.xmax; ++x) {
            const uint32_t v = BitmapPixelOps::GetPixel32(canvas, x, y);
            counts[0][(v >> 16) & 0xFF] += 1;
            counts[1][(v >> 8) & 0xFF] += 1;
            counts[2][v & 0xFF] += 1;
            counts[3][v >> 24] += 1;
        }
    }
    auto* cls = static_cast<TypedVectorClass*>(object->toplevel()->getBuiltinClass(Toplevel::kVectorDoubleClassIndex));
    VectorBaseObject* vector = cls->newVector(4 * 256, false);
    for (uint32_t i = 0; i < 4 * 256; ++i) vector->setUintProperty(i, core->doubleToAtom(counts[i / 256][i % 256]));
    return reinterpret_cast<ScriptObject*>(vector);
}

void BitmapData_lock(ZvmCore*, ScriptObject* self) {
    BitmapDataObject* object = AsBitmap(self);
    object->CheckValid();
    object->bitmap()->Lock();
}

void BitmapData_unlock(ZvmCore*, ScriptObject* self, ScriptObject* changeRect) {
    BitmapDataObject* object = AsBitmap(self);
    object->CheckValid();
    if (changeRect != nullptr) {
        SRECT r = ToRect(object, changeRect);
        object->bitmap()->Unlock(&r);
    } else {
        object->bitmap()->Unlock();
    }
}

void BitmapData_dispose(ZvmCore*, ScriptObject* self) {
    BitmapDataObject* object = AsBitmap(self);
    BitmapDataStore* store = object->bitmap();
    if (store == nullptr) Throw(object, Toplevel::kArgumentErrorClassIndex, BitmapDataObject::kInvalidBitmapError);
    store->InvalidateRect(MakeRect(0, 0, store->GetWidth(), store->GetHeight()));
    store->Dispose();
}

void BitmapData_scroll(ZvmCore*, ScriptObject* self, int32_t x, int32_t y) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    BitmapPixelOps::Scroll(canvas, x, y);
    object->bitmap()->InvalidateRect(canvas->Bounds());
}

void BitmapData_floodFill(ZvmCore*, ScriptObject* self, int32_t x, int32_t y, uint32_t color) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    uint32_t stored = canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha ? Premultiply(color) : color;
    SRECT changed;
    if (BitmapPixelOps::FloodFillCanvas(canvas, canvas->Bounds(), x, y, stored, &changed) && !SRECT::IsEmpty(changed)) {
        object->bitmap()->InvalidateRect(changed);
    }
}

ScriptObject* BitmapData_getColorBoundsRect(ZvmCore* core, ScriptObject* self, uint32_t mask, uint32_t color,
                                            bool findColor) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    uint32_t stored = canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha ? Premultiply(color) : color;
    SRECT bounds;
    if (!BitmapPixelOps::GetColorBoundsRect(canvas, canvas->Bounds(), mask, stored, &bounds, findColor)) {
        return nullptr;
    }
    return PlayerCoreOf(core)->toplevel()->CreateRectangleFromBounds(bounds.xmin, bounds.ymin, bounds.xmax,
                                                                     bounds.ymax);
}

uint32_t BitmapData_threshold(ZvmCore* core, ScriptObject* self, ScriptObject* sourceBitmapData,
                              ScriptObject* sourceRect, ScriptObject* destPoint, String* operation, uint32_t threshold,
                              uint32_t color, uint32_t mask, bool copySource) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, sourceBitmapData, "sourceBitmapData");
    CheckNull(object, sourceRect, "sourceRect");
    CheckNull(object, destPoint, "destPoint");
    CheckNull(object, operation, "operationStr");
    static const char* const kOperations[] = {"<", ">", "==", "!=", "<=", ">="};
    int32_t code = -1;
    for (int32_t i = 0; i < 6; ++i) {
        if (operation->equalsLatin1(kOperations[i])) code = i;
    }
    if (code < 0)
        object->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kWrongObjectError,
                                              core->newStringUTF8("0"), core->newStringUTF8("Operation"));
    PixelCanvas* source = SourceCanvas(object, sourceBitmapData, "sourceBitmapData");
    SRECT r = ToRect(object, sourceRect);
    SPOINT point = ToPoint(core, destPoint);
    uint32_t count = BitmapPixelOps::Threshold(source, canvas, r, point.x, point.y, threshold, Premultiply(color), mask,
                                               code, copySource);
    object->bitmap()->InvalidateRect(
        MakeRect(point.x, point.y, point.x + (r.xmax - r.xmin), point.y + (r.ymax - r.ymin)));
    return count;
}

void BitmapData_copyPixels(ZvmCore* core, ScriptObject* self, ScriptObject* sourceBitmapData, ScriptObject* sourceRect,
                           ScriptObject* destPoint, ScriptObject* alphaBitmapData, ScriptObject* alphaPoint,
                           bool mergeAlpha) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, sourceBitmapData, "sourceBitmapData");
    CheckNull(object, sourceRect, "sourceRect");
    CheckNull(object, destPoint, "destPoint");
    PixelCanvas* source = SourceCanvas(object, sourceBitmapData, "sourceBitmapData");
    uint64_t spanStart = 0;
    const bool timed = BeginTelemetryBitmapSpan(core, &spanStart);
    SRECT r = ToRect(object, sourceRect);
    SPOINT point = ToPoint(core, destPoint);
    SPOINT alphaAt = ToPoint(core, alphaPoint);
    PixelCanvas* alpha = nullptr;
    if (alphaBitmapData != nullptr) {
        PixelCanvas* candidate = SourceCanvas(object, alphaBitmapData, "alphaBitmapData");
        if (candidate->PixelFormat() == Canvas::kFormatPremultipliedAlpha) alpha = candidate;
    }
    SRECT changed;
    BitmapPixelOps::CopyPixels(canvas, source, r, point, alpha, &alphaAt, mergeAlpha, false, &changed);
    if (!SRECT::IsEmpty(changed)) object->bitmap()->InvalidateRect(changed);
    if (timed) {
        const SRECT area = DestinationArea(r, point);
        EndTelemetryBitmapSpan(core, ".rend.bitmapdata.copypixels", spanStart, area.xmin, area.xmax, area.ymin,
                               area.ymax, object->telemetryId());
    }
}

void BitmapData_merge(ZvmCore* core, ScriptObject* self, ScriptObject* sourceBitmapData, ScriptObject* sourceRect,
                      ScriptObject* destPoint, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, sourceBitmapData, "sourceBitmapData");
    CheckNull(object, sourceRect, "sourceRect");
    CheckNull(object, destPoint, "destPoint");
    PixelCanvas* source = SourceCanvas(object, sourceBitmapData, "sourceBitmapData");
    SRECT r = ToRect(object, sourceRect);
    SPOINT point = ToPoint(core, destPoint);
    BitmapPixelOps::Merge(canvas, source, r, point.x, point.y, red, green, blue, alpha);
    object->bitmap()->InvalidateRect(DestinationArea(r, point));
}

void BitmapData_paletteMap(ZvmCore* core, ScriptObject* self, ScriptObject* sourceBitmapData, ScriptObject* sourceRect,
                           ScriptObject* destPoint, ScriptObject* redArray, ScriptObject* greenArray,
                           ScriptObject* blueArray, ScriptObject* alphaArray) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, sourceBitmapData, "sourceBitmapData");
    CheckNull(object, sourceRect, "sourceRect");
    CheckNull(object, destPoint, "destPoint");
    PixelCanvas* source = SourceCanvas(object, sourceBitmapData, "sourceBitmapData");
    SRECT r = ToRect(object, sourceRect);
    SPOINT point = ToPoint(core, destPoint);
    int32_t tables[4][256] = {};
    ScriptObject* arrays[4] = {redArray, greenArray, blueArray, alphaArray};
    const int32_t* used[4] = {};
    for (int32_t c = 0; c < 4; ++c) {
        if (arrays[c] == nullptr) continue;
        auto* array = reinterpret_cast<ZvmObject*>(arrays[c]);
        uint32_t length = std::min<uint32_t>(array->getLengthProperty(), 256);
        for (uint32_t i = 0; i < length; ++i) tables[c][i] = core->integer(array->getUintProperty(i));
        used[c] = tables[c];
    }
    BitmapPixelOps::PaletteMap(source, canvas, r, point.x, point.y, used[0], used[1], used[2], used[3]);
    object->bitmap()->InvalidateRect(DestinationArea(r, point));
}

ScriptObject* BitmapData_encode(ZvmCore* core, ScriptObject* self, ScriptObject* rect, ThunkAtom compressor,
                                ScriptObject* byteArray) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, rect, "rectangle");
    if (atomKind(compressor) != kObjectType || atomIsNull(compressor)) {
        PlayerToplevelOf(object->toplevel())->CheckNullArgument(kNullAtom, "compressor");
    }
    SRECT r = ClipToCanvas(ToRect(object, rect), canvas);
    if (SRECT::IsEmpty(r) || r.xmax == r.xmin || r.ymax == r.ymin) {
        Throw(object, Toplevel::kArgumentErrorClassIndex, kRangeError);
    }
    auto* options = static_cast<ZvmObject*>(atomPtr(compressor));
    PlayerZvmCore* host = PlayerCoreOf(core);
    auto isA = [&](int32_t classId) {
        Traits* traits = host->GetClassTraits(static_cast<uint32_t>(classId));
        return traits != nullptr && options->traits() != nullptr && options->traits()->subtypeof(traits);
    };
    bool png = isA(kPNGEncoderOptionsClassId);
    bool jpeg = !png && isA(kJPEGEncoderOptionsClassId);
    bool jpegXr = !png && !jpeg && isA(kJPEGXREncoderOptionsClassId);
    if (!png && !jpeg && !jpegXr) Throw(object, Toplevel::kArgumentErrorClassIndex, kUnknownOptionError);
    bool fast = false;
    uint32_t quality = 0;
    int32_t colorSpace = 3;
    uint32_t trimFlexBits = 0;
    if (png) {
        fast = ZvmCore::boolean(PublicProperty(core, options, "fastCompression"));
    } else if (jpeg) {
        quality = static_cast<uint32_t>(core->integer(PublicProperty(core, options, "quality")));
        if (quality > 100) Throw(object, Toplevel::kRangeErrorClassIndex, kRangeError);
    } else {
        quality = static_cast<uint32_t>(core->integer(PublicProperty(core, options, "quantization")));
        if (quality > 100) Throw(object, Toplevel::kRangeErrorClassIndex, kRangeError);
        Atom space = PublicProperty(core, options, "colorSpace");
        if (atomIsNull(space) || space == kUndefinedAtom) {
            PlayerToplevelOf(object->toplevel())->CheckNullArgument(kNullAtom, "colorspace");
        }
        String* text = core->string(space);
        if (text->equalsLatin1("4:4:4") || text->equalsLatin1("auto")) {
            colorSpace = 3;
        } else if (text->equalsLatin1("4:2:2")) {
            colorSpace = 2;
        } else if (text->equalsLatin1("4:2:0")) {
            colorSpace = 1;
        } else {
            Throw(object, Toplevel::kArgumentErrorClassIndex, kUnknownOptionError);
        }
        trimFlexBits = static_cast<uint32_t>(core->integer(PublicProperty(core, options, "trimFlexBits")));
        if (trimFlexBits > 255) Throw(object, Toplevel::kRangeErrorClassIndex, kRangeError);
    }
    ByteArrayObject* array = reinterpret_cast<ByteArrayObject*>(byteArray);
    if (array == nullptr) {
        ClassClosure* cls = object->toplevel()->getBuiltinClass(Toplevel::kByteArrayClassIndex);
        Atom argv[1] = {cls->toAtom()};
        array = static_cast<ByteArrayObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    }
    if (array->data().shareable())
        Throw(object, Toplevel::kArgumentErrorClassIndex, BitmapDataObject::kShareableArrayError);
    // The file is made apart from the array, then written at the array's position in one step,
    // so that nothing owning lives across the array's own errors.
    bool ok = false;
    uint8_t* encoded = nullptr;
    size_t size = 0;
    {
        std::vector<uint8_t> bytes;
        if (png) {
            ok = EncodePng(canvas, r, fast, &bytes);
        } else if (jpeg) {
            ok = EncodeJpeg(canvas, r, static_cast<int32_t>(quality), &bytes);
        } else {
            ok = EncodeJpegXr(canvas, r, static_cast<int32_t>(quality), colorSpace, static_cast<int32_t>(trimFlexBits),
                              &bytes);
        }
        if (ok && !bytes.empty()) {
            encoded = static_cast<uint8_t*>(std::malloc(bytes.size()));
            if (encoded != nullptr) {
                std::copy(bytes.begin(), bytes.end(), encoded);
                size = bytes.size();
            }
            ok = encoded != nullptr;
        }
    }
    if (!ok) {
        std::free(encoded);
        Throw(object, Toplevel::kErrorClassIndex, BitmapDataObject::kEncodeFailedError);
    }
    Atom failure = kNullAtom;
    uint32_t end = array->data().position() + static_cast<uint32_t>(size);
    bool room = end >= size && array->data().tryEnsureCapacity(end, &failure);
    if (room) array->data().write(encoded, static_cast<uint32_t>(size));
    std::free(encoded);
    if (!room) Throw(object, Toplevel::kMemoryErrorClassIndex, 1000);
    return reinterpret_cast<ScriptObject*>(array);
}

void BitmapData_noise(ZvmCore*, ScriptObject* self, int32_t randomSeed, uint32_t low, uint32_t high,
                      uint32_t channelOptions, bool grayScale) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    const uint32_t lowest = low < 256 ? low : 255;
    const uint32_t highest = high < lowest ? lowest : (high < 256 ? high : 255);
    const SRECT all = canvas->Bounds();
    NoiseFill(canvas, all, randomSeed, lowest, highest, channelOptions, grayScale);
    object->bitmap()->InvalidateRect(all);
}

// 0 for equal bitmaps, -2 to -4 for a missing or differently sized other one, otherwise a new
// BitmapData of the differences.
Atom BitmapData_compare(ZvmCore* core, ScriptObject* self, ScriptObject* otherBitmapData) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, otherBitmapData, "otherBitmapData");
    BitmapDataObject* other = BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(otherBitmapData));
    if (other == nullptr) Throw(object, Toplevel::kArgumentErrorClassIndex, kWrongObjectError);
    PixelCanvas* otherCanvas = other->bitmap() != nullptr ? other->bitmap()->Canvas() : nullptr;
    if (otherCanvas == nullptr) return ZvmCore::intToAtom(-2);
    if (otherCanvas->CanvasWidth() != canvas->CanvasWidth()) return ZvmCore::intToAtom(-3);
    if (otherCanvas->CanvasHeight() != canvas->CanvasHeight()) return ZvmCore::intToAtom(-4);
    std::unique_ptr<PixelCanvas> difference = BitmapPixelOps::Compare(canvas, otherCanvas);
    if (difference == nullptr) return ZvmCore::intToAtom(0);
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(kBitmapDataClassId);
    Atom argv[3] = {cls->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(1)};
    auto* result = static_cast<BitmapDataObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(2, argv))));
    auto* store = new BitmapDataStore();
    store->InitWithCanvas(difference.get());
    if (!store->HasContent()) {
        delete store;
        Throw(object, Toplevel::kArgumentErrorClassIndex, BitmapDataObject::kInvalidBitmapError);
    }
    result->SetBitmap(store);
    return result->toAtom();
}

// Against a rectangle, a point or another bitmap, whichever is given.
bool BitmapData__hitTest(ZvmCore* core, ScriptObject* self, ScriptObject* firstPoint, uint32_t firstAlphaThreshold,
                         ScriptObject* secondRect, ScriptObject* secondPoint, ScriptObject* secondBitmapData,
                         ScriptObject* secondBitmapDataPoint, uint32_t secondAlphaThreshold) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckNull(object, firstPoint, "firstPoint");
    const SPOINT first = ToPoint(core, firstPoint);
    // A bitmap placed at its point must end inside 32 bits.
    const auto checkReach = [&](const SPOINT& at, PixelCanvas* bitmap, const char* name) {
        const int64_t right = static_cast<int64_t>(at.x) + bitmap->CanvasWidth();
        const int64_t bottom = static_cast<int64_t>(at.y) + bitmap->CanvasHeight();
        if (right > INT32_MAX || bottom > INT32_MAX)
            object->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kInvalidArgumentError,
                                                  core->newStringUTF8(name));
    };
    checkReach(first, canvas, "firstPoint");
    const uint32_t threshold = std::min<uint32_t>(firstAlphaThreshold, 255);
    if (secondRect != nullptr) {
        return BitmapPixelOps::HitTestRect(canvas, threshold, first.x, first.y, ToRect(object, secondRect));
    }
    if (secondPoint != nullptr) {
        const SPOINT p = ToPoint(core, secondPoint);
        return BitmapPixelOps::HitTestPoint(canvas, threshold, first.x, first.y, p.x, p.y);
    }
    BitmapDataObject* other = secondBitmapData != nullptr
                                  ? BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(secondBitmapData))
                                  : nullptr;
    PixelCanvas* otherCanvas = other != nullptr && other->bitmap() != nullptr ? other->bitmap()->Canvas() : nullptr;
    if (otherCanvas == nullptr) Throw(object, Toplevel::kArgumentErrorClassIndex, kWrongObjectError);
    CheckNull(object, secondBitmapDataPoint, "secondBitmapDataPoint");
    const SPOINT second = ToPoint(core, secondBitmapDataPoint);
    checkReach(second, otherCanvas, "secondBitmapDataPoint");
    return BitmapPixelOps::HitTestBitmap(canvas, threshold, first.x, first.y, otherCanvas,
                                         std::min<uint32_t>(secondAlphaThreshold, 255), second.x, second.y);
}

}  // namespace zvmglue

namespace {

BitmapDataObject* BitmapDataOf(ZvmObject* object, BitmapDataStore** pixels) {
    BitmapDataObject* bitmap = BitmapDataObject::FromObject(object);
    *pixels = bitmap != nullptr ? bitmap->bitmap() : nullptr;
    return bitmap;
}

// A new BitmapData of the smallest size, then over the store's pixels.
ZvmObject* NewBitmapData(ZvmCore* core, BitmapDataStore* store) {
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kBitmapDataClassId);
    Atom argv[3] = {cls->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(1)};
    auto* bitmap = static_cast<BitmapDataObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(2, argv))));
    bitmap->SetBitmap(store);
    return bitmap;
}

}  // namespace

void InstallCursorBitmaps() { MouseClass::s_hooks.bitmapData = &BitmapDataOf; }

void InstallGeometryHooks() {
    GeometryHooks::s_hooks.displayNode = [](ZvmObject* object) {
        return reinterpret_cast<DisplayObject*>(object)->node();
    };
    GeometryHooks::s_hooks.bitmapData = &BitmapDataOf;
    GeometryHooks::s_hooks.newBitmapData = &NewBitmapData;
}
