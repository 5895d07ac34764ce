#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/sobject/ColorTransformRecord.h"
#include "dwz/DwzRecords.h"

// Writes what SParser reads: bytes little-endian, bit fields most significant
// bit first, each bit record closed on a byte boundary.
class DwzBitWriter {
public:
  void PutBits(uint32_t value, int32_t n);
  void PutSBits(int32_t value, int32_t n);
  // Pads the open byte with zero bits.
  void FlushBits();

  void PutU8(uint8_t v);
  void PutU16(uint16_t v);
  void PutU32(uint32_t v);
  void PutBytes(const std::vector<uint8_t> &bytes);
  void PutString(const std::string &s); // with its 0
  void PutColor(uint32_t argb, bool withAlpha);
  void PutRect(const SRECT &r);
  void PutMatrix(const GeomMatrix &m);
  void PutColorTransform(const ColorTransformRecord &cx, bool withAlpha);

  // The fewest bits that hold every value as a signed (unsigned) field.
  static int32_t SignedBits(std::initializer_list<int32_t> values);
  static int32_t UnsignedBits(uint32_t value);

  const std::vector<uint8_t> &Bytes() const { return m_bytes; }
  std::vector<uint8_t> Take();

private:
  std::vector<uint8_t> m_bytes;
  uint32_t m_acc = 0;
  int32_t m_accBits = 0;
};

// A shape's styles and records, for the shape tags (Finish) or as a glyph
// (FinishGlyph). Coordinates are absolute twips; the writer stores the deltas.
class DwzShapeWriter {
public:
  explicit DwzShapeWriter(int32_t shapeTag) : m_shapeTag(shapeTag) {}

  int32_t AddSolidFill(uint32_t argb); // returns the 1-based index
  // A gradient fill of the kind (kFillLinearGradient, kFillRadialGradient,
  // kFillFocalGradient) through the matrix (the gradient square, -16384 to
  // 16384, to shape twips), with up to 15 (ratio, ARGB) stops and the spread
  // (bits 6-7) and interpolation (bits 4-5) of its count byte; a focal
  // gradient's focal point in 8.8 of the radius along x (-256 to 256).
  int32_t
  AddGradientFill(uint8_t kind, const GeomMatrix &matrix,
                  const std::vector<std::pair<uint8_t, uint32_t>> &stops,
                  uint8_t modeBits = 0, int16_t focal = 0);
  // A bitmap fill of the bitmap character through the matrix (bitmap pixels to
  // shape twips), clipped (its edge pixels extended) or repeated, smoothed or
  // nearest.
  int32_t AddBitmapFill(uint16_t bitmapId, const GeomMatrix &matrix,
                        bool clipped, bool smoothed);
  int32_t AddLineStyle(uint16_t width, uint32_t argb);
  // A DefineShape4 line style: the flag bits (kLineHasFill is added for a
  // fill), the miter limit (8.8, written with a miter join), and a colour or a
  // gradient fill as AddGradientFill takes it.
  int32_t AddLineStyle2(uint16_t width, uint16_t flags, uint16_t miterLimit,
                        uint32_t argb);
  int32_t
  AddGradientLineStyle(uint16_t width, uint16_t flags, uint16_t miterLimit,
                       uint8_t kind, const GeomMatrix &matrix,
                       const std::vector<std::pair<uint8_t, uint32_t>> &stops,
                       uint8_t modeBits = 0);
  void SetFill0(int32_t index);
  void SetFill1(int32_t index);
  void SetLine(int32_t index);
  void MoveTo(int32_t x, int32_t y);
  // Edges whose deltas need more than an edge record's 17 bits are written in
  // pieces: a line in equal parts, a curve halved until each half fits.
  void LineTo(int32_t x, int32_t y);
  void CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
  // A style change to new style arrays: styles' fills and lines (its records
  // are not used); the indices set afterwards are into them.
  void NewStyles(const DwzShapeWriter &styles);

  std::vector<uint8_t> Finish();
  std::vector<uint8_t> FinishGlyph();

private:
  struct Record {
    int32_t kind; // 0 style change, 1 line, 2 curve, 3 new styles (a: which)
    uint32_t flags;
    int32_t a, b, c, d;
  };
  Record &PendingChange();
  void WriteRecords(DwzBitWriter *out);
  void WriteStyles(DwzBitWriter *out) const;

  int32_t m_shapeTag;
  std::vector<uint32_t> m_fills;
  std::vector<std::vector<uint8_t>>
      m_fillBodies; // a style's bytes after its kind; empty: solid
  std::vector<uint8_t>
  GradientBody(uint8_t kind, const GeomMatrix &matrix,
               const std::vector<std::pair<uint8_t, uint32_t>> &stops,
               uint8_t modeBits, int16_t focal) const;
  struct Line {
    uint16_t width;
    uint32_t argb;
    uint16_t flags = 0;
    uint16_t miterLimit = 0;
    std::vector<uint8_t> fill; // a fill style's bytes; empty: the colour
  };
  std::vector<Line> m_lines;
  std::vector<Record> m_records;
  // The style arrays of new-styles changes (a kind 3 record names one by index)
  // with their index sizes.
  struct Styles {
    std::vector<uint8_t> bytes;
    int32_t fillBits = 0;
    int32_t lineBits = 0;
  };
  std::vector<Styles> m_newStyles;
  int32_t m_x = 0;
  int32_t m_y = 0;
};

// A morph shape: styles with a start and an end value each, the start shape's
// records (styles named by the indices these calls return) and the end shape's,
// which has only moves and edges, one for each of the start's.
class DwzMorphWriter {
public:
  DwzMorphWriter();

  int32_t AddSolidFill(uint32_t startArgb, uint32_t endArgb);
  // A gradient of the kind through a start and an end matrix; each stop is a
  // start (ratio, ARGB) and an end one.
  struct Stop {
    uint8_t startRatio;
    uint32_t startArgb;
    uint8_t endRatio;
    uint32_t endArgb;
  };
  int32_t AddGradientFill(uint8_t kind, const GeomMatrix &startMatrix,
                          const GeomMatrix &endMatrix,
                          const std::vector<Stop> &stops);
  int32_t AddLineStyle(uint16_t startWidth, uint16_t endWidth,
                       uint32_t startArgb, uint32_t endArgb);
  // A line style of the second kind, for DefineMorphShape2 only: the flag bits
  // (no fill), the miter limit (8.8, written with a miter join), the start and
  // end colours.
  int32_t AddLineStyle2(uint16_t startWidth, uint16_t endWidth, uint16_t flags,
                        uint16_t miterLimit, uint32_t startArgb,
                        uint32_t endArgb);
  DwzShapeWriter &Start() { return m_start; }
  DwzShapeWriter &End() { return m_end; }

  // The tag's body after its id and the two bounds.
  std::vector<uint8_t> Finish();

private:
  DwzBitWriter m_fills;
  DwzBitWriter m_lines;
  int32_t m_fillCount = 0;
  int32_t m_lineCount = 0;
  DwzShapeWriter m_start;
  DwzShapeWriter m_end;
};

// A PlaceObject2 with whichever fields are set; a PlaceObject3 when any of its
// own fields (filters, blend mode, cache as bitmap, visibility, opaque
// background) is set.
struct DwzPlacement {
  uint16_t depth = 0;
  int32_t id = -1; // none when negative
  bool move = false;
  std::optional<GeomMatrix> matrix;
  std::optional<ColorTransformRecord> cxform;
  int32_t ratio = -1;
  std::optional<std::string> name;
  int32_t clipDepth = -1;
  std::vector<DwzClipEvent> clipActions; // written when not empty
  std::optional<std::vector<DwzFilter>> filters;
  int32_t blendMode = -1; // none when negative
  std::optional<bool> cacheAsBitmap;
  std::optional<bool> visible;
  std::optional<uint32_t> opaqueBackground; // ARGB
  // Written after every field (a script movie's metadata of the placed object,
  // as AMF3).
  std::vector<uint8_t> metadata;

  bool NeedsPlaceObject3() const {
    return filters || blendMode >= 0 || cacheAsBitmap || visible ||
           opaqueBackground;
  }
};

// A DefineEditText with whichever optional fields are set; flags holds the
// record's other bits (read only, multiline, html, border, ...), and the writer
// adds the bits of the fields given.
struct DwzEditText {
  uint16_t flags = 0;
  std::optional<uint16_t> fontId;
  std::optional<std::string> fontClass;
  uint16_t height = 240;
  std::optional<uint32_t> rgba;
  std::optional<uint16_t> maxLength;
  struct Layout {
    uint8_t align = 0;
    uint16_t leftMargin = 0, rightMargin = 0, indent = 0;
    int16_t leading = 0;
  };
  std::optional<Layout> layout;
  std::string variableName;
  std::optional<std::string> initialText;
};

// One record of a static text: the fields set are written with their flags
// (height goes with the font); each glyph is an index in the font and the pen's
// advance after it, in twips.
struct DwzTextRecord {
  std::optional<uint16_t> fontId;
  uint16_t height = 240;
  std::optional<uint32_t> argb;
  std::optional<int16_t> x;
  std::optional<int16_t> y;
  struct Glyph {
    uint16_t index;
    int32_t advance;
  };
  std::vector<Glyph> glyphs;
};

// A StartSound's sound-info record: the fields set are written with their
// flags.
struct DwzSoundInfo {
  bool syncStop = false;
  bool syncNoMultiple = false;
  std::optional<uint32_t> inPoint;  // 44100-Hz frames
  std::optional<uint32_t> outPoint; // 44100-Hz frames
  std::optional<uint16_t> loops;
  struct Point {
    uint32_t position; // 44100-Hz frames
    uint16_t left, right;
  };
  std::vector<Point> envelope; // written when not empty
};

// One state change's sound of a button.
struct DwzButtonSound {
  uint16_t id = 0;
  DwzSoundInfo info;
};

// A whole movie: the header, tags in the order given, the End tag, the frame
// count (the ShowFrame tags written) and the length filled in by Finish.
class DwzWriter {
public:
  DwzWriter(uint8_t version, const SRECT &frame, uint16_t frameRate88);

  // The long form is used for bodies of 63 bytes and more, and whenever
  // forceLong is set.
  void Tag(int32_t code, const std::vector<uint8_t> &body,
           bool forceLong = false);
  void ShowFrame();
  void FrameLabel(const std::string &label);
  void DoAction(const std::vector<uint8_t> &actions);
  // The block that initialises the sprite's class, run once before frame
  // actions.
  void DoInitAction(uint16_t spriteId, const std::vector<uint8_t> &actions);
  void FileAttributes(uint32_t flags);
  void SetBackgroundColor(uint32_t rgb);
  void DefineShape(int32_t code, uint16_t id, const SRECT &bounds,
                   DwzShapeWriter &shape);
  // A DefineShape4 (the shape writer made for it): bounds with strokes, edge
  // bounds, flags byte.
  void DefineShape4(uint16_t id, const SRECT &bounds, const SRECT &edgeBounds,
                    uint8_t flags, DwzShapeWriter &shape);
  // The scene-and-label tag: scenes as (first frame, 0-based; name), labels as
  // (frame; name).
  void SceneAndFrameLabels(
      const std::vector<std::pair<uint32_t, std::string>> &scenes,
      const std::vector<std::pair<uint32_t, std::string>> &labels);
  void DefineMorphShape(uint16_t id, const SRECT &startBounds,
                        const SRECT &endBounds, DwzMorphWriter &morph);
  // The newer tag: bounds with strokes, edge bounds, the flags byte
  // (kShape4...).
  void DefineMorphShape2(uint16_t id, const SRECT &startBounds,
                         const SRECT &endBounds, const SRECT &startEdges,
                         const SRECT &endEdges, uint8_t flags,
                         DwzMorphWriter &morph);
  // A DefineShape3 of one rectangle filled with argb, from (0, 0) to (width,
  // height) twips.
  void DefineSolidBox(uint16_t id, int32_t width, int32_t height,
                      uint32_t argb);
  // The scale-9 grid (twips, in the character's space) of a sprite, button or
  // shape defined before.
  void DefineScalingGrid(uint16_t id, const SRECT &grid);
  // A lossless bitmap of 32-bit pixels (premultiplied 0xAARRGGBB, row after
  // row) with alpha, compressed at the best level.
  void DefineBitsLossless2(uint16_t id, int32_t width, int32_t height,
                           const std::vector<uint32_t> &pixels);
  // A lossless bitmap of 8-bit indices (row after row) into 1 to 256 colours
  // (premultiplied 0xAARRGGBB): with alpha in the table, or (withAlpha false,
  // the tag without alpha) opaque.
  void DefineBitsIndexed(uint16_t id, int32_t width, int32_t height,
                         const std::vector<uint32_t> &colors,
                         const std::vector<uint8_t> &indices,
                         bool withAlpha = true);
  void PlaceObject2(uint16_t depth, int32_t id, const GeomMatrix *matrix,
                    const ColorTransformRecord *cx, const std::string *name,
                    bool move = false);
  void PlaceObject2(const DwzPlacement &placement);
  void RemoveObject2(uint16_t depth);
  // An embedded video character of the size in pixels with no frames of its own
  // (what script attaches a stream to): frame count, width, height, flags (bits
  // 1-3 deblocking, bit 0 smoothing) and codec id.
  void DefineVideoStream(uint16_t id, uint16_t frames, uint16_t width,
                         uint16_t height, uint8_t flags = 0, uint8_t codec = 0);
  // One frame's bytes of the video character (a placement's ratio shows it).
  void VideoFrame(uint16_t id, uint16_t frame,
                  const std::vector<uint8_t> &bytes);
  // The sprite's frames are the tags written into timeline (its header is not
  // used).
  void DefineSprite(uint16_t id, const DwzWriter &timeline);
  void DefineEditText(uint16_t id, const SRECT &bounds,
                      const DwzEditText &field);
  // A DefineText2 (colours with alpha), or a DefineText when withAlpha is
  // false.
  void DefineText(uint16_t id, const SRECT &bounds, const GeomMatrix &matrix,
                  const std::vector<DwzTextRecord> &records,
                  bool withAlpha = true);
  // The body of a DefineEditText tag after its id and bounds.
  static std::vector<uint8_t> EditTextRecordBytes(const DwzEditText &field);
  void DefineButton(uint16_t id, const std::vector<DwzButtonRecord> &records,
                    const std::vector<uint8_t> &actions);
  void DefineButton2(uint16_t id, bool trackAsMenu,
                     const std::vector<DwzButtonRecord> &records,
                     const std::vector<DwzButtonCondition> &conditions);
  void DoAbc(uint32_t flags, const std::string &name,
             const std::vector<uint8_t> &block);
  // Sounds (DwzSoundWriter.cpp). A sound character of the sound-format byte and
  // sample count; an MP3 sound's data is its frames, written after the skip
  // count.
  void DefineSound(uint16_t id, uint8_t format, uint32_t sampleCount,
                   const std::vector<uint8_t> &data, int16_t mp3Skip = 0);
  void StartSound(uint16_t id, const DwzSoundInfo &info = {});
  // The sounds a button's state changes play, in the order rolled out, rolled
  // over, pressed, released (sound id 0: none).
  void DefineButtonSound(uint16_t buttonId,
                         const std::array<DwzButtonSound, 4> &sounds);
  // The names characters are exported under.
  void ExportAssets(const std::vector<std::pair<uint16_t, std::string>> &names);
  // The timeline's stream: its format byte and samples per block (an MP3
  // stream's skip at the start), then one block per frame; an MP3 block's
  // frames follow its sample and seek counts.
  void SoundStreamHead2(uint8_t format, uint16_t samplesPerBlock,
                        int16_t mp3Latency = 0);
  void SoundStreamBlock(const std::vector<uint8_t> &data);
  void SoundStreamBlockMp3(uint16_t samples, int16_t seek,
                           const std::vector<uint8_t> &frames);

  // The tag list alone (for sprites and tests), then the file.
  static std::vector<uint8_t> TagBytes(int32_t code,
                                       const std::vector<uint8_t> &body,
                                       bool forceLong = false);
  std::vector<uint8_t> Finish(bool compressed);
  int32_t FrameCount() const { return m_frames; }

private:
  uint8_t m_version;
  SRECT m_frame;
  uint16_t m_rate;
  int32_t m_frames = 0;
  std::vector<uint8_t> m_tags;
};
