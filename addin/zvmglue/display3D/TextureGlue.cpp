// The texture natives: Context3D's texture creators, bindings, render targets and scissor, and the
// uploads of Texture, CubeTexture and RectangleTexture over the Stage3D core.
// Script errors leave by longjmp: every check runs before a bitmap is locked, and a locked bitmap
// is unlocked before anything is thrown.
#include "zvmglue/display3D/TextureGlue.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Bitmap3D/Context3D.h"
#include "core/Bitmap3D/Context3DTextureFormat.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/quartex/QuartexTextureDecoder.h"
#include "platform/PlayerTrace.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/display3D/Context3DGlue.h"
#include "zvmglue/display3D/Context3DScriptSupport.h"
#include "zvmglue/display3D/Stage3DTelemetry.h"
#include "zvmglue/display3D/VideoTextureGlue.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

using namespace display3d;

constexpr int32_t kNegativeArgument = 2004, kInvalidBitmap = 2015, kOutOfRange = 3669;
constexpr int32_t kBadSide = 3673, kBadMipLevel = 3674, kBadFormat = 3675;
constexpr int32_t kZeroSize = 3681, kNotPowerOfTwo = 3682, kTooLarge = 3683, kNoTexture = 3684, kCubeTooLarge = 3705;
constexpr int32_t kBadStreamingLevels = 3711, kBelowBlockEdge = 3745, kBelowProfile = 3759;
constexpr int32_t kRectangleNotRenderable = 3762, kRectangleTooLarge = 3766, kNoRectangleOld = 3765,
                  kNoRectangle = 3782;
constexpr int32_t kBadColorOutput = 3770, kBadTextureSurface = 3771, kBadCubeSurface = 3772,
                  kBadRectangleSurface = 3773, kColorOutputOld = 3724, kColorOutputProfile = 3779;
constexpr int32_t kMaxCubeSize = 1024, kMaxAntiAlias = 8, kRenderToTextureAntiAliasApi = 36;
// The content version from which refusals name the newer ids.
constexpr int32_t kNewerIdsVersion = 30;
// Textures given to setRenderToTextureInternal by the library's script code.
constexpr int32_t kTargetTexture = 1, kTargetCube = 2, kTargetRectangle = 3;

constexpr Entry kTextureFormats[] = {{"bgra", 1},
                                     {"compressed", 6},
                                     {"compressedAlpha", 8},
                                     {"bgrPacked565", 9},
                                     {"bgraPacked4444", 10},
                                     {"rgbaHalfFloat", 2},
                                     {"rgFloat", 3},
                                     {"rgbaFloat", 4},
                                     {"rFloat", 5},
                                     {"rgHalfFloat", 7},
                                     {"bgraSRGB", 11},
                                     {"compressedSRGB", 12},
                                     {"compressedAlphaSRGB", 13},
                                     {"compressedYCoCgAlpha", 14},
                                     {"compressedYCoCgAlphaSRGB", 15},
                                     {nullptr, 0}};

TextureBaseObject* TextureOf(ScriptObject* self) { return reinterpret_cast<TextureBaseObject*>(self); }
// The core context of a Context3D, disposed or not (setters reach the null context after dispose).
Context3D* ContextOf3D(ScriptObject* self) { return reinterpret_cast<Context3DObject*>(self)->context(); }

// The block formats that uploads of 32-bit pixels compress, and that the compressed counters count.
bool IsBlockFormat(int32_t format) {
    return format == kFormatCompressed || format == kFormatCompressedAlpha || format == kFormatCompressedSRGB ||
           format == kFormatCompressedAlphaSRGB;
}

int32_t ContentVersion(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr ? player->GetCurrentDwzVersion() : 0;
}

// The background threads that decode the tile rows of a compressed upload; none decodes on the caller.
BackgroundThreadPool* DecodePool(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr && player->globals() != nullptr ? player->globals()->threadPool() : nullptr;
}

// ArgumentError id with the limit as its message argument.
[[noreturn]] void ThrowWithLimit(ZvmCore* core, int32_t id, uint32_t limit) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", limit);
    Top(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, id, core->newStringLatin1(text));
}

// The checks that a texture's and a cube's size, format and streaming levels share, in their order
// after the size rules: block edge, profile, streaming levels. Answers the effective render flag.
bool CheckFormatAndLevels(ZvmCore* core, Context3D* context, int32_t format, int32_t width, int32_t height,
                          bool optimizeForRenderToTexture, int32_t streamingLevels) {
    const Context3DTextureFormat& row = kContext3DTextureFormats[format];
    if (context->ChecksTextureFormatStrictly() && (uint32_t(width) < row.blockEdge || uint32_t(height) < row.blockEdge))
        ThrowArgument(core, kBelowBlockEdge);
    if (context->Profile() < row.minProfile) ThrowArgument(core, kBelowProfile);
    if (streamingLevels < 0) Top(core)->throwError(kNegativeArgument);
    if (streamingLevels >= CountMipLevels(uint32_t(width), uint32_t(height), 0))
        ThrowArgument(core, kBadStreamingLevels);
    return optimizeForRenderToTexture && streamingLevels == 0 && row.renderable != 0;
}

// Reserves the estimate (and the compressed counter of the block formats) and makes the object.
template <class Object>
Object* ReserveAndMake(ZvmCore* core, Context3D* context, int32_t kind, int32_t compressedKind, int32_t format,
                       uint64_t bytes, uint32_t classId) {
    Reserve(core, context, kind, bytes);
    if (IsBlockFormat(format)) context->ReserveCompressed(compressedKind, bytes);
    return NewObject<Object>(core, classId);
}

// The object's core texture, made by the back-end: it carries the declared format and the estimate,
// which the texture gives back to the context when its storage goes. Error 3684 when the back-end
// made none or the texture is outside the context's limits.
void AttachTexture(ZvmCore* core, Context3D* context, TextureBaseObject* object, Context3DTextureBase* texture,
                   int32_t kind, int32_t compressedKind, int32_t format, uint64_t bytes) {
    if (texture == nullptr) {
        context->ReleaseResource(kind, bytes);
        if (IsBlockFormat(format)) context->ReleaseCompressed(compressedKind, bytes);
        Top(core)->throwError(kNoTexture);
    }
    object->Attach(texture);
    texture->m_requestedFormat = format;
    texture->SetAccountedBytes(bytes);
    if (!texture->CheckLimits()) Top(core)->throwError(kNoTexture);
}

// The mip level a Texture or CubeTexture upload writes: ArgumentError 3674 past the chain (at the
// count itself only with the strict mip level switch).
void CheckMipLevel(ZvmCore* core, const Context3DTextureBase* texture, uint32_t miplevel) {
    const uint32_t levels = uint32_t(CountMipLevels(uint32_t(texture->m_width), uint32_t(texture->m_height), 0));
    if (miplevel > levels || (miplevel == levels && texture->Owner()->ChecksMipLevelStrictly()))
        ThrowArgument(core, kBadMipLevel);
}

// The checks before a Texture's or CubeTexture's level upload, in their order; null when the object
// was disposed (nothing happens then). side is -1 for a Texture.
Context3DTextureBase* CheckedLevelTarget(ZvmCore* core, ScriptObject* self, int64_t side, uint32_t miplevel) {
    Context3DTextureBase* texture = TextureOf(self)->resource();
    if (texture == nullptr) return nullptr;
    Context3D* owner = texture->Owner();
    // A texture whose context went has no switches to read: it refuses as the strict form does.
    if (IsBlockFormat(texture->m_requestedFormat) && owner != nullptr && !owner->ChecksTextureFormatStrictly())
        ThrowArgument(core, kBadFormat);
    // A decode still running would overwrite this level when it completes.
    TextureOf(self)->StopUpload();
    if (owner == nullptr) Top(core)->throwError(kDisposed);
    if (side >= 6) ThrowArgument(core, kBadSide);
    CheckMipLevel(core, texture, miplevel);
    return texture;
}

// Points the texture's next upload at the level (and side).
void SelectLevel(Context3DTextureBase* texture, int64_t side, uint32_t miplevel) {
    if (auto* cube = dynamic_cast<Context3DCubeTexture*>(texture)) {
        cube->m_uploadFace = int32_t(side);
        cube->m_uploadLevel = int32_t(miplevel);
    } else if (auto* plain = dynamic_cast<Context3DTexture*>(texture)) {
        plain->m_uploadLevel = int32_t(miplevel);
    }
}

// One upload into the back-end texture, bracketed for block formats.
bool UploadInto(Context3DTextureBase* texture, const uint8_t* pixels, int32_t rowBytes, int32_t format, int32_t width,
                int32_t height, bool flip) {
    PrepareWrite(texture);
    const bool block = IsBlockFormat(texture->m_requestedFormat);
    if (block) texture->BeginUpload();
    const bool uploaded = texture->Upload(pixels, rowBytes, format, width, height, flip ? 1u : 0u);
    if (block) texture->EndUpload();
    return uploaded;
}

// The bitmap's pixels, locked; ArgumentError 2015 without pixels or when the lock fails.
PixelCanvas* LockedPixels(ZvmCore* core, ScriptObject* source) {
    PixelCanvas* canvas = BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(source))->CheckValid();
    if (!canvas->LockBits()) {
        PlayerTrace("Texture: the source bitmap's pixels could not be locked\n");
        ThrowArgument(core, kInvalidBitmap);
    }
    return canvas;
}

// The upload's metric. side: -1 for a Texture, -2 for a RectangleTexture.
void RecordUpload(ZvmCore* core, const Context3DTextureBase* texture, const uint8_t* pixels, int32_t rowBytes,
                  int32_t format, int32_t width, int32_t height, bool inverted, uint32_t miplevel, int64_t side) {
    if (!Stage3DMetricsOn(core)) return;
    TextureUploadFacts facts;
    facts.textureId = texture->UID();
    facts.srcdata = pixels;
    facts.srcbytesperline = rowBytes;
    facts.srcformat = format;
    facts.srccompressedformat = texture->GetCompressionSupport();
    facts.srcw = width;
    facts.srch = height;
    facts.inverted = inverted;
    facts.miplevel = int32_t(miplevel);
    facts.side = side;
    facts.levelWidth = std::max(1, texture->m_width >> miplevel);
    facts.levelHeight = std::max(1, texture->m_height >> miplevel);
    SendTextureUpload(core, facts);
}

// Uploads the locked bitmap (top row first, whichever way its rows run), records it unless it
// failed under the strict format switch, and unlocks it.
bool UploadBitmap(ZvmCore* core, Context3DTextureBase* texture, PixelCanvas* canvas, uint32_t miplevel, int64_t side) {
    const bool uploaded = UploadInto(texture, canvas->BaseBits(), canvas->RowBytes(), kFormatBgra,
                                     canvas->CanvasWidth(), canvas->CanvasHeight(), canvas->IsBottomUp());
    if (uploaded || side == -2 || !texture->Owner()->ChecksTextureFormatStrictly())
        RecordUpload(core, texture, canvas->BaseBits(), canvas->RowBytes(), kFormatBgra, canvas->CanvasWidth(),
                     canvas->CanvasHeight(), canvas->IsBottomUp(), miplevel, side);
    canvas->UnlockBits();
    return uploaded;
}

void UploadLevelFromBitmap(ZvmCore* core, ScriptObject* self, ScriptObject* source, int64_t side, uint32_t miplevel) {
    CheckNull(core, source, "source");
    Context3DTextureBase* texture = CheckedLevelTarget(core, self, side, miplevel);
    if (texture == nullptr) return;
    PixelCanvas* canvas = LockedPixels(core, source);
    SelectLevel(texture, side, miplevel);
    if (!UploadBitmap(core, texture, canvas, miplevel, side) && texture->Owner()->ChecksTextureFormatStrictly())
        ThrowArgument(core, kBadFormat);
}

void UploadLevelFromBytes(ZvmCore* core, ScriptObject* self, ScriptObject* data, uint32_t offset, int64_t side,
                          uint32_t miplevel) {
    CheckNull(core, data, "data");
    Context3DTextureBase* texture = CheckedLevelTarget(core, self, side, miplevel);
    if (texture == nullptr) return;
    const int32_t width = std::max(1, texture->m_width >> miplevel);
    const int32_t height = std::max(1, texture->m_height >> miplevel);
    if ((texture->m_width >> miplevel) == 0 && (texture->m_height >> miplevel) == 0)
        PlayerTrace("Texture: an upload past the last level\n");
    const int32_t format = IsBlockFormat(texture->m_requestedFormat) ? kFormatBgra : texture->m_requestedFormat;
    const uint64_t needed = uint64_t(kContext3DTextureFormats[format].bytesPerBlock) * uint64_t(width) * height;
    const ByteArrayData& bytes = reinterpret_cast<ByteArrayObject*>(data)->data();
    if (offset >= bytes.length() || uint64_t(bytes.length() - offset) < needed) Top(core)->throwRangeError(kOutOfRange);
    SelectLevel(texture, side, miplevel);
    const int32_t rowBytes = int32_t(kContext3DTextureFormats[format].bytesPerBlock) * width;
    const bool uploaded = UploadInto(texture, bytes.bytes() + offset, rowBytes, format, width, height, false);
    if (!uploaded && texture->Owner()->ChecksTextureFormatStrictly()) ThrowArgument(core, kBadFormat);
    RecordUpload(core, texture, bytes.bytes() + offset, rowBytes, format, width, height, false, miplevel, side);
}

// A rectangle texture's failed upload raises nothing, but its content is not what script sent: it
// counts as not loaded, so a draw that samples it is refused as for a texture never uploaded.
void NoteRectangleUpload(Context3DTextureBase* texture, bool uploaded) {
    if (uploaded) return;
    PlayerTrace("RectangleTexture: the upload failed; the texture stays unloaded\n");
    static_cast<Context3DRectangleTexture*>(texture)->m_notLoaded = 1;
}

// A compressed upload's outcome: 1 done, 2 container refused, 3 format unusable, then the size
// and level refusals (a Texture's 4 and 5, a CubeTexture's 4, 5 and 6).
constexpr int32_t kUploadDone = 1, kUploadRefused = 2, kUploadBadFormat = 3;
constexpr int32_t kBadContainer = 3677, kBadTextureSize = 3679, kBadCubeShape = 3678;

bool IsAlphaBlockFormat(int32_t format) {
    return format == kFormatCompressedAlpha || format == kFormatCompressedAlphaSRGB ||
           format == kFormatCompressedYCoCgAlpha || format == kFormatCompressedYCoCgAlphaSRGB;
}

// The target a texture whose storage exists decodes for: its compression mode's encoding.
int ModeTarget(int32_t mode) {
    if (mode & 0x11) return kQuartexTargetDXT;
    if (mode & 0x22) return kQuartexTargetETC1;
    if (mode & 0x44) return kQuartexTargetPVRTC;
    if (mode & 0x88) return kQuartexTargetETC2;
    return kQuartexTargetDecoded;
}

}  // namespace

// What a compressed upload's decode reads of the texture and its context, taken on the script
// thread; the decode answers its outcome and the compression mode the texture is to take (-1: none).
struct CompressedUploadInputs {
    bool valid = false;
    int32_t mode = 0;
    int32_t declared = 0;
    bool strict = false;
    uint32_t support = 0;
};

// The asynchronous decodes running in the process, counted so that a caller can wait for none.
static std::mutex g_decodesLock;
static std::condition_variable& DecodesEnded() {
    static std::condition_variable value;
    return value;
}
static int32_t g_runningDecodes = 0;

struct CompressedUploadJob {
    CompressedUploadInputs inputs;
    bool cube = false;
    std::vector<uint8_t> copy;  // the container
    BackgroundThreadPool* pool = nullptr;
    std::unique_ptr<QuartexTextureDecoder> decoder;
    std::thread thread;
    std::atomic<bool> done{false};
    // Written by the upload thread before done, read after it.
    int32_t state = 0;
    int32_t newMode = -1;
};

namespace {

int32_t DecodeCompressed(const CompressedUploadInputs& in, QuartexTextureDecoder& decoder, const uint8_t* bytes,
                         size_t size, int32_t* newMode) {
    *newMode = -1;
    QuartexContainer container;
    if (!container.Open(bytes, size, false)) return kUploadRefused;
    if (in.valid && in.mode != 0) return decoder.Decode(ModeTarget(in.mode)) ? kUploadDone : kUploadRefused;
    if (in.strict && !IsQuartexFormatCompatible(in.declared, container.header().format)) return kUploadBadFormat;
    if (IsBlockFormat(in.declared) || IsAlphaBlockFormat(in.declared)) {
        const bool alpha = IsAlphaBlockFormat(in.declared);
        const struct {
            uint32_t bit;
            int target;
        } tries[4] = {{alpha ? 0x80u : 0x08u, kQuartexTargetETC2},
                      {alpha ? 0x10u : 0x01u, kQuartexTargetDXT},
                      {alpha ? 0x20u : 0x02u, kQuartexTargetETC1},
                      {alpha ? 0x40u : 0x04u, kQuartexTargetPVRTC}};
        for (const auto& t : tries)
            if ((in.support & t.bit) != 0 && decoder.Decode(t.target)) {
                *newMode = int32_t(t.bit);
                return kUploadDone;
            }
        *newMode = 0;
    }
    return decoder.Decode(kQuartexTargetDecoded) ? kUploadDone : kUploadRefused;
}

CompressedUploadInputs InputsOf(const Context3DTextureBase* texture) {
    CompressedUploadInputs in;
    in.valid = texture->IsValid();
    in.mode = texture->GetCompressionSupport();
    in.declared = texture->m_requestedFormat;
    in.strict = texture->Owner()->ChecksTextureFormatStrictly();
    in.support = texture->Owner()->GetCompressedFormatSupport();
    return in;
}

// The decoded pixel type of the output header fits the texture's storage.
bool DecodedTypeFits(const Context3DTextureBase* texture, const QuartexTextureDecoder& decoder, bool cube) {
    const std::vector<uint8_t>& out = decoder.Output();
    uint32_t flags = 0, bits = 0;
    std::memcpy(&flags, out.data() + 16, 4);
    std::memcpy(&bits, out.data() + 24, 4);
    if (((flags & 0x1000) != 0) != cube) return false;
    const int32_t format = texture->m_format, mode = texture->GetCompressionSupport();
    switch (flags & 0xFF) {
    case 0x10: return format == kFormatBgraPacked4444;
    case 0x13: return format == kFormatBgrPacked565;
    case 0x12:
    case 0x15: return kContext3DTextureFormats[format].baseFormat == kFormatBgra && !IsBlockFormat(format);
    case 0x20: return (format == kFormatCompressed || format == kFormatCompressedSRGB) && (mode & 1) != 0;
    case 0x24: return IsAlphaBlockFormat(format) && (mode & 16) != 0;
    default: return false;  // the encodings this back-end takes as they are are DXT only
    }
}

// Uploads every face and level of a decoded container; the outcome state.
int32_t UploadDecoded(ZvmCore* core, Context3DTextureBase* texture, QuartexTextureDecoder& decoder, bool cube) {
    const QuartexHeader& h = decoder.Header();
    const uint32_t width = h.width(0), height = h.height(0);
    if (!cube && (int32_t(width) != texture->m_width || int32_t(height) != texture->m_height)) return 4;
    if (cube && width != height) return 4;
    if (cube && int32_t(width) != texture->m_width) return 5;
    if (!DecodedTypeFits(texture, decoder, cube)) return kUploadBadFormat;
    const uint32_t flags = decoder.Output()[16] | uint32_t(decoder.Output()[17]) << 8;
    const bool blocks = (flags & 0xFF) == 0x20 || (flags & 0xFF) == 0x24;
    const bool sixteen = (flags & 0xFF) == 0x10 || (flags & 0xFF) == 0x13;
    const uint32_t levels = uint32_t(CountMipLevels(uint32_t(texture->m_width), uint32_t(texture->m_height), 0));
    const bool strictLevels = texture->Owner()->ChecksMipLevelStrictly();
    PrepareWrite(texture);
    texture->BeginUpload();
    SendFullUpload(core, cube ? kTargetCube : kTargetTexture, true, texture->UID());
    static const int32_t kSides[6] = {1, 0, 3, 2, 5, 4};
    int32_t state = kUploadDone;
    for (uint32_t face = 0; face < h.faces() && state == kUploadDone; ++face)
        for (uint32_t level = 0; level < h.levelCount; ++level) {
            if (level > levels || (level == levels && strictLevels)) {
                state = cube ? 6 : 5;
                break;
            }
            if (decoder.LevelEmpty(level)) continue;
            const int32_t w = int32_t(h.width(level)), hh = int32_t(h.height(level));
            const int32_t blockBytes = (flags & 0xFF) == 0x24 ? 16 : 8;
            const int32_t rowBytes = blocks ? std::max(1, w / 4) * blockBytes : sixteen ? w * 2 : w * 4;
            const int32_t format = blocks ? texture->m_format : sixteen ? texture->m_format : kFormatBgra;
            const int64_t side = cube ? kSides[face] : -1;
            SelectLevel(texture, side, level);
            const uint8_t* data = decoder.LevelData(level, face);
            if (!texture->Upload(data, rowBytes, format, w, hh, 0))
                PlayerTrace("Texture: a decoded level did not upload\n");
            RecordUpload(core, texture, data, rowBytes, format, w, hh, false, level, side);
        }
    texture->EndUpload();
    SendFullUpload(core, cube ? kTargetCube : kTargetTexture, false, texture->UID());
    return state;
}

void UploadCompressed(ZvmCore* core, ScriptObject* self, ScriptObject* data, uint32_t offset, bool async, bool cube) {
    CheckNull(core, data, "data");
    Context3DTextureBase* texture = TextureOf(self)->resource();
    if (texture == nullptr) return;
    TextureOf(self)->StopUpload();
    Context3D* owner = texture->Owner();
    if (owner == nullptr) Top(core)->throwError(kDisposed);
    const ByteArrayData& array = reinterpret_cast<ByteArrayObject*>(data)->data();
    const uint64_t n = array.length(), o = offset;
    if (n < o + 6) Top(core)->throwRangeError(kOutOfRange);
    const uint8_t* at = array.bytes() + o;
    if (at[0] != 'Q' || at[1] != 'R' || at[2] != 'X') ThrowArgument(core, kBadContainer);
    // The extended header's length field is read only when it lies inside the array.
    const bool extended = n >= o + 7 && at[6] == 0xFF;
    if (extended) {
        if (n < o + 12) Top(core)->throwRangeError(kOutOfRange);
        const uint64_t len = uint64_t(at[8]) << 24 | uint64_t(at[9]) << 16 | uint64_t(at[10]) << 8 | at[11];
        if (o + 12 + len > 0xFFFFFFFFu) Top(core)->throwRangeError(kBadContainer);
        if (n < o + 12 + len) Top(core)->throwRangeError(kOutOfRange);
    } else {
        const uint64_t len = uint64_t(at[3]) << 16 | uint64_t(at[4]) << 8 | at[5];
        if (n < o + len + 6) Top(core)->throwRangeError(kOutOfRange);
    }
    const size_t length =
        size_t(extended ? 12 + (uint64_t(at[8]) << 24 | uint64_t(at[9]) << 16 | uint64_t(at[10]) << 8 | at[11])
                        : 6 + (uint64_t(at[3]) << 16 | uint64_t(at[4]) << 8 | at[5]));
    if (async) {
        auto job = std::make_unique<CompressedUploadJob>();
        job->inputs = InputsOf(texture);
        job->cube = cube;
        job->copy.assign(at, at + length);
        job->pool = DecodePool(core);
        TextureOf(self)->StartUpload(std::move(job));
        if (Context3DObject* context = TextureOf(self)->m_contextObject) context->AddPendingUpload(TextureOf(self));
        return;
    }
    int32_t state = kUploadRefused;
    {
        QuartexTextureDecoder decoder(at, size_t(n - o), owner->ChecksTextureFormatStrictly(), DecodePool(core));
        int32_t newMode = -1;
        state = DecodeCompressed(InputsOf(texture), decoder, at, size_t(n - o), &newMode);
        if (newMode >= 0) texture->SetCompressionSupport(newMode);
        if (state == kUploadDone) state = UploadDecoded(core, texture, decoder, cube);
    }
    switch (state) {
    case kUploadDone: return;
    case kUploadRefused: ThrowArgument(core, kBadContainer);
    case kUploadBadFormat: ThrowArgument(core, kBadFormat);
    case 4: ThrowArgument(core, cube ? kBadCubeShape : kBadTextureSize);
    case 5: ThrowArgument(core, cube ? kBadTextureSize : kBadMipLevel);
    default: ThrowArgument(core, kBadMipLevel);
    }
}

Context3DTextureBase* CoreTextureOf(ScriptObject* texture) {
    return texture != nullptr ? TextureOf(texture)->resource() : nullptr;
}

void BindTexture(ZvmCore* core, ScriptObject* self, int32_t sampler, ScriptObject* texture) {
    ScriptContext3DToplevel toplevel(core);
    ContextOf3D(self)->SetTextureAt(sampler, CoreTextureOf(texture), &toplevel);
    SendSetTextureAt(core, sampler, texture);
}

}  // namespace

TextureBaseObject::TextureBaseObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}

TextureBaseObject::~TextureBaseObject() {
    StopUpload();
    SendCollectedDispose();
    Drop(false);
}

void TextureBaseObject::SendCollectedDispose() {
    Context3DTextureBase* texture = m_resource;
    // A video texture sends no dispose record, a script's dispose neither.
    if (texture == nullptr || texture->GetType() == kResourceVideoTexture) return;
    // While the engine or the collector goes, the player and its session may be gone already.
    zvm::GC* gc = zvm::GC::GetGC(this);
    auto* engine = dynamic_cast<PlayerZvmCore*>(static_cast<ZvmCore*>(gc->engine()));
    if (gc->isDestroying() || engine == nullptr || engine->tearingDown()) return;
    const int32_t type = texture->GetType();
    SendTextureDispose(engine,
                       type == kResourceCubeTexture ? kTargetCube
                       : type == kResourceTexture   ? kTargetTexture
                                                    : kTargetRectangle,
                       texture->UID(), true);
}

void TextureBaseObject::StopUpload() {
    if (m_upload == nullptr) return;
    if (m_upload->thread.joinable()) m_upload->thread.join();
    m_upload->decoder.reset();
    m_upload->copy.clear();
}

void TextureBaseObject::StartUpload(std::unique_ptr<CompressedUploadJob> job) {
    StopUpload();
    m_upload = std::move(job);
    CompressedUploadJob* running = m_upload.get();
    {
        std::lock_guard<std::mutex> lock(g_decodesLock);
        ++g_runningDecodes;
    }
    running->thread = std::thread([running] {
        pthread_setname_np(pthread_self(), "TextureUpload");
        running->decoder = std::make_unique<QuartexTextureDecoder>(running->copy.data(), running->copy.size(),
                                                                   running->inputs.strict, running->pool);
        const int32_t state = DecodeCompressed(running->inputs, *running->decoder, running->copy.data(),
                                               running->copy.size(), &running->newMode);
        // Decoded: the levels go to the back-end in the completion step, on the script thread.
        running->state = state == kUploadDone ? (running->cube ? 7 : 6) : state;
        running->copy.clear();
        running->done.store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(g_decodesLock);
            --g_runningDecodes;
        }
        DecodesEnded().notify_all();
    });
}

bool WaitForTextureDecodes(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(g_decodesLock);
    return DecodesEnded().wait_for(lock, limit, [] { return g_runningDecodes == 0; });
}

void TextureBaseObject::MarkUploadDisposed() {
    CompressedUploadJob* job = m_upload.get();
    if (job == nullptr || !job->done.load(std::memory_order_acquire)) return;
    if (job->state == 0 || job->state == 6) job->state = kUploadRefused;
}

bool TextureBaseObject::CompleteAsyncUpload() {
    CompressedUploadJob* job = m_upload.get();
    if (job == nullptr) return true;
    if (!job->done.load(std::memory_order_acquire)) return false;
    if (job->thread.joinable()) job->thread.join();
    ZvmCore* host = core();
    int32_t state = job->state;
    // A stopped upload has no decoder left: nothing is uploaded or reported.
    if ((state == 6 || state == 7) && job->decoder != nullptr) {
        Context3DTextureBase* texture = m_resource;
        if (texture == nullptr || texture->Owner() == nullptr) {
            PlayerTrace("Texture3DObject::Upload(): context3d disposed\n");
        } else {
            if (job->newMode >= 0) texture->SetCompressionSupport(job->newMode);
            state = UploadDecoded(host, texture, *job->decoder, job->cube);
        }
    }
    const bool cube = job->cube;
    m_upload.reset();
    if (state == 6 || state == 7) return true;
    PlayerZvmCore* player = PlayerCoreOf(host);
    if (!CanDispatchEvents(player)) return true;
    if (state == kUploadDone) {
        Atom args[3] = {player->internConstantString("textureReady")->toAtom(), kFalseAtom, kFalseAtom};
        PlayerZvmCore::Guarded(
            player, [&] { DispatchScriptEvent(player, this, zvmglue::kEventClassId, 3, args); },
            [&](Exception* exception) { player->ReportUncaughtError(exception, player->toplevel()); });
        return true;
    }
    const int32_t id = state == kUploadRefused     ? kBadContainer
                       : state == kUploadBadFormat ? kBadFormat
                       : state == 4                ? (cube ? kBadCubeShape : kBadTextureSize)
                       : state == 5                ? (cube ? kBadTextureSize : kBadMipLevel)
                                                   : kBadMipLevel;
    PlayerZvmCore::Guarded(
        player, [&] { DispatchErrorEvent(player, this, zvmglue::kErrorEventClassId, "error", "", id); },
        [&](Exception* exception) { player->ReportUncaughtError(exception, player->toplevel()); });
    return true;
}

PendingTextureUpload::PendingTextureUpload(TextureBaseObject* texture)
    : m_texture(texture), m_gc(zvm::GC::GetGC(texture)), m_root(m_gc, &m_texture, sizeof m_texture) {
    m_texture->incrementRef();
}

// When the collector itself goes, its sweep may have finalized the texture already.
PendingTextureUpload::~PendingTextureUpload() {
    if (!m_gc->isDestroying()) m_texture->decrementRef();
}

void TextureBaseObject::Attach(Context3DTextureBase* texture) {
    if (m_resource != nullptr) PlayerTrace("Texture: a texture object was initialised twice\n");
    m_resource = texture;
}

void TextureBaseObject::Drop(bool wait) {
    if (m_resource == nullptr) return;
    Context3DTextureBase* texture = m_resource;
    m_resource = nullptr;
    if (wait) texture->SyncForWrite();
    texture->Release();
}

namespace zvmglue {

ScriptObject* Context3D_createTexture(ZvmCore* core, ScriptObject* self, int32_t width, int32_t height, String* format,
                                      bool optimizeForRenderToTexture, int32_t streamingLevels) {
    Context3D* context = LiveContext(core, self);
    const int32_t code = Lookup(core, kTextureFormats, format, "format");
    if (width < 1 || height < 1) ThrowArgument(core, kZeroSize);
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) ThrowArgument(core, kNotPowerOfTwo);
    const uint32_t maximum = context->GetMaxTextureSize();
    if (uint32_t(width) > maximum || uint32_t(height) > maximum) ThrowWithLimit(core, kTooLarge, maximum);
    const bool renderTarget =
        CheckFormatAndLevels(core, context, code, width, height, optimizeForRenderToTexture, streamingLevels);
    const uint64_t bytes = Context3D::ComputeTextureMemory(uint32_t(width), uint32_t(height), code, false);
    auto* object = ReserveAndMake<Texture3DObject>(core, context, kResourceTexture, kCompressedTexture, code, bytes,
                                                   kTextureClassId);
    object->m_contextObject = reinterpret_cast<Context3DObject*>(self);
    AttachTexture(core, context, object, context->CreateTexture(width, height, code, renderTarget, streamingLevels),
                  kResourceTexture, kCompressedTexture, code, bytes);
    SendTextureCreated(core, kTargetTexture, width, height, code, renderTarget, streamingLevels, object);
    return reinterpret_cast<ScriptObject*>(object);
}

ScriptObject* Context3D_createCubeTexture(ZvmCore* core, ScriptObject* self, int32_t size, String* format,
                                          bool optimizeForRenderToTexture, int32_t streamingLevels) {
    Context3D* context = LiveContext(core, self);
    const int32_t code = Lookup(core, kTextureFormats, format, "format");
    if (size < 1) ThrowArgument(core, kZeroSize);
    if (!IsPowerOfTwo(size)) ThrowArgument(core, kNotPowerOfTwo);
    if (size > kMaxCubeSize) ThrowArgument(core, kCubeTooLarge);
    const bool renderTarget =
        CheckFormatAndLevels(core, context, code, size, size, optimizeForRenderToTexture, streamingLevels);
    const uint64_t bytes = 6 * Context3D::ComputeTextureMemory(uint32_t(size), uint32_t(size), code, false);
    auto* object = ReserveAndMake<TextureCube3DObject>(core, context, kResourceCubeTexture, kCompressedCube, code,
                                                       bytes, kCubeTextureClassId);
    object->m_contextObject = reinterpret_cast<Context3DObject*>(self);
    AttachTexture(core, context, object, context->CreateCubeTexture(size, code, renderTarget, streamingLevels),
                  kResourceCubeTexture, kCompressedCube, code, bytes);
    SendTextureCreated(core, kTargetCube, size, 0, code, renderTarget, streamingLevels, object);
    return reinterpret_cast<ScriptObject*>(object);
}

ScriptObject* Context3D_createRectangleTexture(ZvmCore* core, ScriptObject* self, int32_t width, int32_t height,
                                               String* format, bool optimizeForRenderToTexture) {
    Context3D* context = LiveContext(core, self);
    const int32_t code = Lookup(core, kTextureFormats, format, "format");
    if (width <= 0 || height <= 0) ThrowArgument(core, kZeroSize);
    if (context->Profile() == 0)
        Top(core)->throwError(ContentVersion(core) >= kNewerIdsVersion ? kNoRectangle : kNoRectangleOld);
    const Context3DTextureFormat& row = kContext3DTextureFormats[code];
    if (context->Profile() < row.minProfile) ThrowArgument(core, kBelowProfile);
    if (row.renderable == 0) {
        if (code != kFormatCompressed && code != kFormatCompressedAlpha)
            PlayerTrace("RectangleTexture: format %d cannot be a rectangle texture\n", code);
        ThrowArgument(core, kRectangleNotRenderable);
    }
    const uint32_t maximum = context->GetMaxTextureSize();
    if (uint32_t(width) > maximum || uint32_t(height) > maximum) ThrowWithLimit(core, kRectangleTooLarge, maximum);
    const uint64_t bytes = Context3D::ComputeTextureMemory(uint32_t(width), uint32_t(height), code, true);
    auto* object = ReserveAndMake<TextureRectangle3DObject>(
        core, context, kResourceRectangleTexture, kCompressedRectangle, code, bytes, kRectangleTextureClassId);
    AttachTexture(core, context, object,
                  context->CreateRectangleTexture(width, height, code, optimizeForRenderToTexture),
                  kResourceRectangleTexture, kCompressedRectangle, code, bytes);
    SendTextureCreated(core, kTargetRectangle, width, height, code, optimizeForRenderToTexture, -1, object);
    return reinterpret_cast<ScriptObject*>(object);
}

void Context3D_setTextureInternal(ZvmCore* core, ScriptObject* self, int32_t sampler, ScriptObject* texture) {
    BindTexture(core, self, sampler, texture);
}
void Context3D_setCubeTextureInternal(ZvmCore* core, ScriptObject* self, int32_t sampler, ScriptObject* texture) {
    BindTexture(core, self, sampler, texture);
}
void Context3D_setRectangleTextureInternal(ZvmCore* core, ScriptObject* self, int32_t sampler, ScriptObject* texture) {
    BindTexture(core, self, sampler, texture);
}
void Context3D_setVideoTextureInternal(ZvmCore* core, ScriptObject* self, int32_t sampler, ScriptObject* texture) {
    BindTexture(core, self, sampler, texture);
}

void Context3D_setRenderToTextureInternal(ZvmCore* core, ScriptObject* self, ScriptObject* texture, int32_t kind,
                                          bool enableDepthAndStencil, int32_t antiAlias, int32_t surfaceSelector,
                                          int32_t colorOutputIndex) {
    antiAlias = std::min(antiAlias, kMaxAntiAlias);
    if (antiAlias < 0 || core->getDefaultApiVersion() < kRenderToTextureAntiAliasApi) antiAlias = 0;
    if (texture != nullptr) {
        switch (kind) {
        case kTargetTexture:
            if (surfaceSelector != 0) ThrowArgument(core, kBadTextureSurface);
            break;
        case kTargetRectangle:
            if (surfaceSelector != 0) ThrowArgument(core, kBadRectangleSurface);
            break;
        case kTargetCube:
            if (uint32_t(surfaceSelector) >= 6) ThrowArgument(core, kBadCubeSurface);
            break;
        default: PlayerTrace("Context3D: a render target of kind %d\n", kind); return;
        }
    }
    if (uint32_t(colorOutputIndex) >= 4) ThrowArgument(core, kBadColorOutput);
    Context3D* context = ContextOf3D(self);
    if (colorOutputIndex > 0 && context->Profile() <= 3)
        ThrowArgument(core, ContentVersion(core) >= kNewerIdsVersion ? kColorOutputProfile : kColorOutputOld);
    context->SetRenderToTexture(CoreTextureOf(texture), enableDepthAndStencil, surfaceSelector, antiAlias,
                                colorOutputIndex);
    SendSetRenderToTexture(core, texture, enableDepthAndStencil, surfaceSelector, antiAlias, colorOutputIndex);
}

void Context3D_setScissorRectangle(ZvmCore* core, ScriptObject* self, ScriptObject* rectangle) {
    IntRect area{};
    if (rectangle != nullptr) area = RectangleToIntRect(Top(core), reinterpret_cast<ZvmObject*>(rectangle));
    ContextOf3D(self)->SetScissorRectangle(area.xmin, area.ymin, area.xmax - area.xmin, area.ymax - area.ymin);
    SendSetScissorRectangle(core, area.xmin, area.ymin, area.xmax - area.xmin, area.ymax - area.ymin);
}

void TextureBase_dispose(ZvmCore* core, ScriptObject* self) {
    TextureOf(self)->StopUpload();
    Context3DTextureBase* texture = TextureOf(self)->resource();
    if (texture == nullptr) return;
    if (texture->GetType() == kResourceTexture) TextureOf(self)->MarkUploadDisposed();
    const int32_t type = texture->GetType();
    if (type == kResourceVideoTexture) {
        // Its source lets it go first, so that no picture reaches a texture on its way out.
        static_cast<TextureVideo3DObject*>(TextureOf(self))->DetachSource();
        TextureOf(self)->Drop(true);
        return;
    }
    SendTextureDispose(core,
                       type == kResourceCubeTexture ? kTargetCube
                       : type == kResourceTexture   ? kTargetTexture
                                                    : kTargetRectangle,
                       texture->UID(), false);
    TextureOf(self)->Drop(true);
}

void Texture_uploadFromBitmapData(ZvmCore* core, ScriptObject* self, ScriptObject* source, uint32_t miplevel) {
    UploadLevelFromBitmap(core, self, source, -1, miplevel);
}

void Texture_uploadFromByteArray(ZvmCore* core, ScriptObject* self, ScriptObject* data, uint32_t offset,
                                 uint32_t miplevel) {
    UploadLevelFromBytes(core, self, data, offset, -1, miplevel);
}

void CubeTexture_uploadFromBitmapData(ZvmCore* core, ScriptObject* self, ScriptObject* source, uint32_t side,
                                      uint32_t miplevel) {
    UploadLevelFromBitmap(core, self, source, side, miplevel);
}

void CubeTexture_uploadFromByteArray(ZvmCore* core, ScriptObject* self, ScriptObject* data, uint32_t offset,
                                     uint32_t side, uint32_t miplevel) {
    UploadLevelFromBytes(core, self, data, offset, side, miplevel);
}

void RectangleTexture_uploadFromBitmapData(ZvmCore* core, ScriptObject* self, ScriptObject* source) {
    CheckNull(core, source, "source");
    Context3DTextureBase* texture = TextureOf(self)->resource();
    if (texture == nullptr) return;
    if (texture->Owner() == nullptr) Top(core)->throwError(kDisposed);
    PixelCanvas* canvas = LockedPixels(core, source);
    NoteRectangleUpload(texture, UploadBitmap(core, texture, canvas, 0, -2));
}

void RectangleTexture_uploadFromByteArray(ZvmCore* core, ScriptObject* self, ScriptObject* data, uint32_t offset) {
    CheckNull(core, data, "data");
    Context3DTextureBase* texture = TextureOf(self)->resource();
    if (texture == nullptr) return;
    const int32_t format = texture->m_requestedFormat;
    const uint64_t rowBytes = uint64_t(kContext3DTextureFormats[format].bytesPerBlock) * uint64_t(texture->m_width);
    const ByteArrayData& bytes = reinterpret_cast<ByteArrayObject*>(data)->data();
    if (offset >= bytes.length() || uint64_t(bytes.length() - offset) < rowBytes * uint64_t(texture->m_height))
        Top(core)->throwRangeError(kOutOfRange);
    if (texture->Owner() == nullptr) Top(core)->throwError(kDisposed);
    NoteRectangleUpload(texture, UploadInto(texture, bytes.bytes() + offset, int32_t(rowBytes), format,
                                            texture->m_width, texture->m_height, false));
    RecordUpload(core, texture, bytes.bytes() + offset, int32_t(rowBytes), format, texture->m_width, texture->m_height,
                 false, 0, -2);
}

void Texture_uploadCompressedTextureFromByteArray(ZvmCore* core, ScriptObject* self, ScriptObject* data,
                                                  uint32_t offset, bool async) {
    UploadCompressed(core, self, data, offset, async, false);
}

void CubeTexture_uploadCompressedTextureFromByteArray(ZvmCore* core, ScriptObject* self, ScriptObject* data,
                                                      uint32_t offset, bool async) {
    UploadCompressed(core, self, data, offset, async, true);
}

}  // namespace zvmglue
