#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/sobject/ColorTransformRecord.h"

class DwzBitWriter;

// One filter of a filter list, by its kind (DwzFilterKind); each kind writes
// only its own fields. Sizes, angles and distances are 16.16 fixed,
// strengths 8.8 fixed, colours ARGB.
struct DwzFilter {
  uint8_t kind = 0;
  uint32_t color = 0xFF000000u; // drop shadow, glow; the highlight of a bevel
  uint32_t shadowColor = 0xFF000000u; // bevel
  uint32_t blurX = 0x40000;
  uint32_t blurY = 0x40000;
  int32_t angle = 0;
  int32_t distance = 0;
  uint16_t strength = 0x100;
  bool inner = false;
  bool knockout = false;
  bool compositeSource = true;
  bool onTop = false;
  uint8_t passes =
      1; // 5 bits (drop shadow, blur, glow), 4 bits (bevels, gradients)
  std::vector<uint32_t> stopColors; // gradient glow and bevel
  std::vector<uint8_t> stopRatios;
  uint8_t matrixX = 0; // convolution
  uint8_t matrixY = 0;
  float divisor = 1;
  float bias = 0;
  std::vector<float> weights;
  uint32_t defaultColor = 0;
  bool preserveAlpha = false;
  bool clamp = true;
  std::array<float, 20> colorMatrix{}; // colour matrix

  friend bool operator==(const DwzFilter &, const DwzFilter &) = default;
};

// A count byte, then each filter's kind byte and record.
void PutFilterList(DwzBitWriter *out, const std::vector<DwzFilter> &filters);

// One state record of a button: which states (kButtonState*), the character,
// its depth relative to the button, matrix, colour transform, and optional
// filters and blend mode.
struct DwzButtonRecord {
  uint8_t states = 0;
  uint16_t id = 0;
  uint16_t depth = 0;
  GeomMatrix matrix = Identity();
  ColorTransformRecord cxform;
  std::vector<DwzFilter> filters; // written when hasFilters
  bool hasFilters = false;
  int32_t blendMode = -1; // none when negative

  static GeomMatrix Identity() {
    GeomMatrix m;
    m.a = 0x10000;
    m.d = 0x10000;
    return m;
  }
};

// The actions of a button for its condition bits (a key code in bits 9-15).
struct DwzButtonCondition {
  uint16_t conditions = 0;
  std::vector<uint8_t> actions; // an assembled block, its end code included
};

// The body of DefineButton2: id, flags, the offset to the first condition
// record, the records with their end byte, then the condition records.
std::vector<uint8_t>
DwzButton2Body(uint16_t id, bool trackAsMenu,
               const std::vector<DwzButtonRecord> &records,
               const std::vector<DwzButtonCondition> &conditions);

// The body of DefineButton: id, the records (states, character, depth, matrix)
// with their end byte, then the one action block, run when the button is
// released over it.
std::vector<uint8_t> DwzButtonBody(uint16_t id,
                                   const std::vector<DwzButtonRecord> &records,
                                   const std::vector<uint8_t> &actions);

// One event-bound block of a placement's clip actions; keyCode only with the
// key-press bit.
struct DwzClipEvent {
  uint32_t events = 0;
  uint8_t keyCode = 0;
  std::vector<uint8_t> actions;
};

// The clip-actions field: the all-events mask, the event records and the zero
// mask, with 16-bit masks for versions below 6.
std::vector<uint8_t>
DwzClipActionsBytes(uint8_t version, const std::vector<DwzClipEvent> &events);
