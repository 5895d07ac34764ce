#pragma once

#include <cstddef>
#include <cstdint>

#include "core/sobject/PlaceFlags.h"

// The movie file's fixed numbers: signatures, header offsets, tag codes, record flags and the
// content types the loader tells apart. DwzFormat.md beside this file describes the layout they
// belong to; the reader, the writer and the assembler in tools/ use these names and no others.

// File header: three signature bytes, the version, the uncompressed length of the whole file
// (header included), then from kDwzHeaderBodyOffset the frame rectangle (a rectangle record),
// the frame rate (u16, 8.8 fixed) and the frame count (u16). A compressed file deflates
// everything from kDwzHeaderBodyOffset on as one zlib stream.
constexpr uint8_t kDwzSignaturePlain[3] = {'D', 'W', 'Z'};
constexpr uint8_t kDwzSignatureZlib[3] = {'D', 'W', 'C'};
constexpr int32_t kDwzVersionOffset = 3;
constexpr int32_t kDwzLengthOffset = 4;
constexpr int32_t kDwzHeaderBodyOffset = 8;
constexpr int32_t kDwzMinHeaderLength = kDwzHeaderBodyOffset + 1 + 4;  // smallest rectangle is 5 bits

// Tag header: a u16 whose top 10 bits are the code and low 6 bits the length; the length
// kDwzLongTagLength means a u32 length follows.
constexpr int32_t kDwzTagCodeShift = 6;
constexpr int32_t kDwzShortLengthMask = 0x3F;
constexpr int32_t kDwzLongTagLength = 0x3F;
constexpr int32_t kDwzMaxTagCode = 0x3FF;

enum DwzTagCode : int32_t {
    kTagEnd = 0,
    kTagShowFrame = 1,
    kTagDefineShape = 2,
    kTagPlaceObject = 4,
    kTagDefineButton = 7,
    kTagRemoveObject = 5,
    kTagSetBackgroundColor = 9,
    kTagDefineFont = 10,
    kTagDefineText = 11,
    kTagDefineBitsLossless = 20,
    kTagDoAction = 12,
    kTagDefineShape2 = 22,
    kTagPlaceObject2 = 26,
    kTagRemoveObject2 = 28,
    kTagDefineShape3 = 32,
    kTagDefineText2 = 33,
    kTagDefineButton2 = 34,
    kTagDefineBitsLossless2 = 36,
    kTagDefineEditText = 37,
    kTagDefineSprite = 39,
    kTagExportAssets = 56,
    kTagScriptLimits = 65,
    // A u16 sprite id, then the action block that initialises that sprite's class, run once.
    kTagDoInitAction = 59,
    // u16 id, u16 frame count, u16 width and height in pixels, a flags byte, a codec byte.
    kTagDefineVideoStream = 60,
    // u16 video character id, u16 frame number, the frame's bytes.
    kTagVideoFrame = 61,
    kTagFrameLabel = 43,
    kTagDefineFont2 = 48,
    // u16 id, the start and end bounds, a u32 offset from after it to the end edges, fill styles
    // (a kind, then start and end values of each field: colours RGBA, matrices, gradient stops as
    // ratio and colour pairs), line styles (start and end width, start and end RGBA), the start
    // shape's records, the end shape's (moves and edges only).
    kTagDefineMorphShape = 46,
    // The main timeline's scenes and labels: a count, then per scene its first frame and its name,
    // a count, then per label its frame and its name (counts and frames as 32-bit values in 7-bit
    // groups, lowest first, the high bit set on every byte but the last; names 0-terminated).
    kTagDefineSceneAndFrameLabelData = 86,
    // As DefineMorphShape with, after the bounds, the start and end edge bounds and a flags byte
    // (kShape4...), and line styles of the second kind: start and end width, the flags (high
    // byte first), a miter limit for miter joins, then start and end RGBA or a morph fill style.
    kTagDefineMorphShape2 = 84,
    kTagFileAttributes = 69,
    kTagPlaceObject3 = 70,
    kTagDefineFont3 = 75,
    kTagSymbolClass = 76,
    // A u16 character id, then the rectangle (twips, in the character's space) of its scale-9 grid.
    kTagDefineScalingGrid = 78,
    kTagDoAbc = 82,
    // u16 id, the bounds with strokes, the edge bounds (rectangles), a flags byte (kShape4...),
    // then styles and records as DefineShape3's with line styles of the second kind.
    kTagDefineShape4 = 83,
    kTagDefineFont4 = 91,
    // A u16 character id, four reserved bytes, then the bytes a script ByteArray class bound to
    // the character is made with.
    kTagDefineBinaryData = 87,
    kTagEnableTelemetry = 93,
    kTagCsmTextSettings = 74,
    // A u16 font id, a hint byte, then one zone record a glyph of the font (FontAlignZones.h).
    kTagDefineFontAlignZones = 73,
    kTagDefineSound = 14,
    kTagStartSound = 15,
    kTagDefineButtonSound = 17,
    kTagDefineButtonCxform = 23,
    kTagSoundStreamHead = 18,
    kTagSoundStreamBlock = 19,
    kTagSoundStreamHead2 = 45,
    kTagStartSound2 = 89,
};

// DefineText(2): u16 id, the bounds (a rectangle record), the matrix, the bit sizes of a glyph
// index and of an advance (u8 each), then text records until a 0 byte. A record starts with a
// flags byte (kTextRecordType set) saying which of font id (u16), colour (RGB; RGBA in
// DefineText2), x (s16), y (s16) and height (u16, with the font) follow, then a glyph count (u8)
// and that many bit pairs of index and signed advance, closed on a byte boundary.
constexpr uint8_t kTextRecordType = 0x80;
constexpr uint8_t kTextRecordHasFont = 0x08;
constexpr uint8_t kTextRecordHasColor = 0x04;
constexpr uint8_t kTextRecordHasY = 0x02;
constexpr uint8_t kTextRecordHasX = 0x01;

// DefineSound: u16 id, the sound-format byte (codec in bits 4-7, rate index in bits 2-3, bit 1
// 16-bit samples, bit 0 stereo), u32 sample count, then the sound's data; MP3 data starts with an
// s16 count of samples to skip before the first one heard.
// StartSound: u16 sound id and a sound-info record; StartSound2 names the sound by its exported
// class name (a string) instead. Sound info: a flags byte, then by flags u32 in point, u32 out
// point (44100-Hz frames), u16 loop count and an envelope (u8 point count, each u32 position in
// 44100-Hz frames, u16 left and u16 right level, 32768 full).
// DefineButtonSound: u16 button id, then for each state change (rolled out, rolled over, pressed,
// released) a u16 sound id followed, when it is not 0, by a sound-info record.
constexpr uint8_t kSoundInfoHasInPoint = 0x01;
constexpr uint8_t kSoundInfoHasOutPoint = 0x02;
constexpr uint8_t kSoundInfoHasLoops = 0x04;
constexpr uint8_t kSoundInfoHasEnvelope = 0x08;
constexpr uint8_t kSoundInfoSyncNoMultiple = 0x10;
constexpr uint8_t kSoundInfoSyncStop = 0x20;
// SoundStreamHead(2): the playback format byte, the stream's sound-format byte, u16 samples per
// block and, for MP3, an s16 count of samples to skip at the start. SoundStreamBlock: one frame's
// block; MP3 blocks start with u16 samples in the block and an s16 seek count.
constexpr uint8_t kSoundFormatCodecShift = 4;
constexpr uint8_t kSoundFormatMP3 = 2;

// SymbolClass: a u16 count, then per entry a u16 character id (0: the main timeline) and the
// 0-terminated name of the script class bound to it.

// DoAbc: a u32 of flags, the block's name string, then the bytecode block to the tag's end.
constexpr uint32_t kAbcLazyInitialize = 0x1;

// File attributes (the u32 of kTagFileAttributes).
constexpr uint32_t kDwzAttrUseNetwork = 0x01;
constexpr uint32_t kDwzAttrScriptVM = 0x08;  // scripts run in the script VM, not the legacy engine
constexpr uint32_t kDwzAttrHasMetadata = 0x10;

// Shape records (bit fields). A record starting with a 0 bit is a style change whose five flags
// follow (all clear: the end of the shape); a 1 bit starts an edge, then 1 for a straight one.
constexpr uint32_t kShapeStateNewStyles = 0x10;
constexpr uint32_t kShapeStateLineStyle = 0x08;
constexpr uint32_t kShapeStateFillStyle1 = 0x04;
constexpr uint32_t kShapeStateFillStyle0 = 0x02;
constexpr uint32_t kShapeStateMoveTo = 0x01;
constexpr int32_t kShapeEdgeBitsBias = 2;  // an edge's 4-bit coordinate size is stored less 2

// DefineShape4's flags byte.
constexpr uint8_t kShape4ScalingStrokes = 0x01;
constexpr uint8_t kShape4NonScalingStrokes = 0x02;
constexpr uint8_t kShape4FillWindingRule = 0x04;

// DefineShape4's line styles: u16 width, a u16 of bits read most significant first (start cap
// 2 bits, join 2, has fill, no horizontal scale, no vertical scale, pixel hinting, 5 reserved,
// no close, end cap 2), the miter limit (u16, 8.8) with a miter join, then a fill style with
// has fill or an RGBA colour. Caps: 0 round, 1 none, 2 square; joins: 0 round, 1 bevel, 2 miter.
constexpr uint16_t kLineStartCapShift = 14;
constexpr uint16_t kLineJoinShift = 12;
constexpr uint16_t kLineHasFill = 0x0800;
constexpr uint16_t kLineNoHScale = 0x0400;
constexpr uint16_t kLineNoVScale = 0x0200;
constexpr uint16_t kLinePixelHinting = 0x0100;
constexpr uint16_t kLineNoClose = 0x0004;
constexpr uint16_t kLineEndCapMask = 0x0003;
constexpr uint16_t kLineJoinMiter = 2;

// Fill style kinds.
constexpr uint8_t kFillSolid = 0x00;
constexpr uint8_t kFillLinearGradient = 0x10;
constexpr uint8_t kFillRadialGradient = 0x12;
constexpr uint8_t kFillFocalGradient = 0x13;
constexpr uint8_t kFillBitmapFirst = 0x40;
constexpr uint8_t kFillBitmapLast = 0x43;

// Lossless bitmaps (DefineBitsLossless without alpha, DefineBitsLossless2 with it): u16 id, a
// format byte, u16 width, u16 height, for format 3 the colour count less one (u8), then one zlib
// stream: the colour table (RGB, or RGBA premultiplied) and the index rows padded to 4 bytes
// (format 3), rows of 16-bit 5-5-5 pixels padded to 4 bytes, big-endian (format 4, no alpha
// only), or ARGB pixels (format 5; premultiplied with alpha, the alpha byte unused without).
constexpr uint8_t kBitsFormatIndexed = 3;
constexpr uint8_t kBitsFormat15 = 4;
constexpr uint8_t kBitsFormat32 = 5;
constexpr int32_t kBitsMaxPixels = 1 << 24;  // larger bitmaps are refused
constexpr size_t kBitsMaxColors = 256;       // an indexed record's colour count is a byte less one

// The PlaceObject2 and PlaceObject3 flags are the placement record's (core/sobject/PlaceFlags.h).

// Button records (DefineButton2, after the u16 offset to the first condition record): a flags
// byte (0 ends the list), u16 character id, u16 depth, matrix, colour transform with alpha, then
// by flags a filter list and a blend mode byte. Condition records follow: u16 offset to the next
// record (0 for the last), u16 condition bits (key code in bits 9-15), actions up to their end code.
constexpr uint8_t kButtonStateUp = 0x01;
constexpr uint8_t kButtonStateOver = 0x02;
constexpr uint8_t kButtonStateDown = 0x04;
constexpr uint8_t kButtonStateHitTest = 0x08;
constexpr uint8_t kButtonHasFilterList = 0x10;
constexpr uint8_t kButtonHasBlendMode = 0x20;
constexpr uint8_t kButtonTrackAsMenu = 0x01;  // the flags byte of DefineButton2
constexpr int32_t kButtonKeyCodeShift = 9;

// Filter lists: a count byte, then each filter's kind byte and its record.
enum DwzFilterKind : uint8_t {
    kFilterDropShadow = 0,
    kFilterBlur = 1,
    kFilterGlow = 2,
    kFilterBevel = 3,
    kFilterGradientGlow = 4,
    kFilterConvolution = 5,
    kFilterColorMatrix = 6,
    kFilterGradientBevel = 7,
};

// Font flags (DefineFont2, DefineFont3).
constexpr uint8_t kFontBold = 0x01;
constexpr uint8_t kFontItalic = 0x02;
constexpr uint8_t kFontWideCodes = 0x04;
constexpr uint8_t kFontWideOffsets = 0x08;
constexpr uint8_t kFontSmallText = 0x20;
constexpr uint8_t kFontHasLayout = 0x80;

// Legacy action records: a code byte; codes from kActionHasLength on carry a u16 length and
// that many bytes. Code 0 ends a block.
constexpr uint8_t kActionEnd = 0x00;
constexpr uint8_t kActionHasLength = 0x80;

// What PushData's signature test finds (ScriptPlayer::m_contentType).
enum DwzContentType : int32_t {
    kContentUnknown = 0,
    kContentMovie = 1,
    kContentJpeg = 2,
    kContentMp3Id3 = 4,
    kContentMp3Frame = 8,
    kContentPng = 16,
    kContentGif = 32,
    kContentJpegXr = 64,
    kContentTexture = 256,
};
