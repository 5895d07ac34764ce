#include "vp6enc/scalers.h"

namespace vp6enc {

ScalerTable Scalers{};  // filled at library start

namespace {

inline uint8_t Weighted(int a, int wa, int b, int wb) { return static_cast<uint8_t>((a * wa + b * wb + 128) >> 8); }

// One group of a scaler: `in` gives input k of the group (k up to the group size, which is the
// next group's first input), `out` takes output k.
template <typename In, typename Out>
void Reduce_5_4(In in, Out out) {
  out(0, static_cast<uint8_t>(in(0)));
  out(1, Weighted(in(1), 192, in(2), 64));
  out(2, Weighted(in(2), 128, in(3), 128));
  out(3, Weighted(in(3), 64, in(4), 192));
}
template <typename In, typename Out>
void Reduce_5_3(In in, Out out) {
  out(0, static_cast<uint8_t>(in(0)));
  out(1, Weighted(in(1), 85, in(2), 171));
  out(2, Weighted(in(3), 171, in(4), 85));
}
template <typename In, typename Out>
void Enlarge_4_5(In in, Out out, bool last) {
  out(0, static_cast<uint8_t>(in(0)));
  out(1, Weighted(in(0), 51, in(1), 205));
  out(2, Weighted(in(1), 102, in(2), 154));
  out(3, Weighted(in(2), 154, in(3), 102));
  out(4, last ? static_cast<uint8_t>(in(3)) : Weighted(in(3), 205, in(4), 51));
}
template <typename In, typename Out>
void Enlarge_3_5(In in, Out out, bool last) {
  out(0, static_cast<uint8_t>(in(0)));
  out(1, Weighted(in(0), 102, in(1), 154));
  out(2, Weighted(in(1), 205, in(2), 51));
  out(3, Weighted(in(1), 51, in(2), 205));
  out(4, last ? static_cast<uint8_t>(in(2)) : Weighted(in(2), 154, in(3), 102));
}
template <typename In, typename Out>
void Enlarge_2_3(In in, Out out, bool last) {
  out(0, static_cast<uint8_t>(in(0)));
  out(1, Weighted(in(0), 85, in(1), 171));
  out(2, last ? static_cast<uint8_t>(in(1)) : Weighted(in(1), 171, in(2), 85));
}
template <typename In, typename Out>
void Enlarge_1_2(In in, Out out, bool last) {
  out(0, static_cast<uint8_t>(in(0)));
  out(1, last ? static_cast<uint8_t>(in(0)) : static_cast<uint8_t>((in(0) + in(1) + 1) >> 1));
}

// A line of groups of `inputs` giving `outputs` each; the last group has no next input.
template <int inputs, int outputs, typename Group>
void Line(const uint8_t* source, uint32_t sourceWidth, uint8_t* dest, uint32_t destWidth, Group group) {
  const uint32_t groups = sourceWidth / inputs;
  for (uint32_t g = 0; g < groups && (g + 1) * outputs <= destWidth; ++g) {
    const uint8_t* s = source + g * inputs;
    uint8_t* d = dest + g * outputs;
    const bool last = g + 1 == groups;
    group([s](int k) { return static_cast<int>(s[k]); }, [d](int k, uint8_t v) { d[k] = v; }, last);
  }
}

// A band: the same group down every column.
template <typename Group>
void Band(const uint8_t* source, uint32_t sourcePitch, uint8_t* dest, uint32_t destPitch, uint32_t destWidth,
          bool last, Group group) {
  for (uint32_t x = 0; x < destWidth; ++x) {
    const uint8_t* s = source + x;
    uint8_t* d = dest + x;
    group([s, sourcePitch](int k) { return static_cast<int>(s[k * static_cast<intptr_t>(sourcePitch)]); },
          [d, destPitch](int k, uint8_t v) { d[k * static_cast<intptr_t>(destPitch)] = v; }, last);
  }
}

constexpr auto kReduce_5_4 = [](auto in, auto out, bool) { Reduce_5_4(in, out); };
constexpr auto kReduce_5_3 = [](auto in, auto out, bool) { Reduce_5_3(in, out); };
constexpr auto kReduce_2_1 = [](auto in, auto out, bool) { out(0, static_cast<uint8_t>(in(0))); };
constexpr auto kEnlarge_4_5 = [](auto in, auto out, bool last) { Enlarge_4_5(in, out, last); };
constexpr auto kEnlarge_3_5 = [](auto in, auto out, bool last) { Enlarge_3_5(in, out, last); };
constexpr auto kEnlarge_2_3 = [](auto in, auto out, bool last) { Enlarge_2_3(in, out, last); };
constexpr auto kEnlarge_1_2 = [](auto in, auto out, bool last) { Enlarge_1_2(in, out, last); };

}  // namespace

void HorizontalLine_5_4_Scale_C(const uint8_t* s, uint32_t sw, uint8_t* d, uint32_t dw) { Line<5, 4>(s, sw, d, dw, kReduce_5_4); }
void HorizontalLine_5_3_Scale_C(const uint8_t* s, uint32_t sw, uint8_t* d, uint32_t dw) { Line<5, 3>(s, sw, d, dw, kReduce_5_3); }
void HorizontalLine_2_1_Scale_C(const uint8_t* s, uint32_t sw, uint8_t* d, uint32_t dw) { Line<2, 1>(s, sw, d, dw, kReduce_2_1); }
void HorizontalLine_4_5_Scale_C(const uint8_t* s, uint32_t sw, uint8_t* d, uint32_t dw) { Line<4, 5>(s, sw, d, dw, kEnlarge_4_5); }
void HorizontalLine_3_5_Scale_C(const uint8_t* s, uint32_t sw, uint8_t* d, uint32_t dw) { Line<3, 5>(s, sw, d, dw, kEnlarge_3_5); }
void HorizontalLine_2_3_Scale_C(const uint8_t* s, uint32_t sw, uint8_t* d, uint32_t dw) { Line<2, 3>(s, sw, d, dw, kEnlarge_2_3); }
void HorizontalLine_1_2_Scale_C(const uint8_t* s, uint32_t sw, uint8_t* d, uint32_t dw) { Line<1, 2>(s, sw, d, dw, kEnlarge_1_2); }

void VerticalBand_5_4_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, false, kReduce_5_4); }
void VerticalBand_5_3_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, false, kReduce_5_3); }
void VerticalBand_2_1_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, false, kReduce_2_1); }
void VerticalBand_2_1_Scale_i_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t, uint32_t dw) {
  const uint8_t* above = s - static_cast<intptr_t>(sp);
  const uint8_t* below = s + static_cast<intptr_t>(sp);
  for (uint32_t x = 0; x < dw; ++x) {
    d[x] = static_cast<uint8_t>((3 * (above[x] + below[x]) + 10 * s[x] + 8) >> 4);
  }
}
void VerticalBand_4_5_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, false, kEnlarge_4_5); }
void VerticalBand_3_5_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, false, kEnlarge_3_5); }
void VerticalBand_2_3_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, false, kEnlarge_2_3); }
void VerticalBand_1_2_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, false, kEnlarge_1_2); }
void LastVerticalBand_4_5_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, true, kEnlarge_4_5); }
void LastVerticalBand_3_5_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, true, kEnlarge_3_5); }
void LastVerticalBand_2_3_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, true, kEnlarge_2_3); }
void LastVerticalBand_1_2_Scale_C(const uint8_t* s, uint32_t sp, uint8_t* d, uint32_t dp, uint32_t dw) { Band(s, sp, d, dp, dw, true, kEnlarge_1_2); }

void registerGenericScalers() {
  Scalers = ScalerTable{HorizontalLine_5_4_Scale_C,   HorizontalLine_5_3_Scale_C,   HorizontalLine_2_1_Scale_C,
                        HorizontalLine_4_5_Scale_C,   HorizontalLine_3_5_Scale_C,   HorizontalLine_2_3_Scale_C,
                        HorizontalLine_1_2_Scale_C,   VerticalBand_5_4_Scale_C,     VerticalBand_5_3_Scale_C,
                        VerticalBand_2_1_Scale_C,     VerticalBand_2_1_Scale_i_C,   VerticalBand_4_5_Scale_C,
                        VerticalBand_3_5_Scale_C,     VerticalBand_2_3_Scale_C,     VerticalBand_1_2_Scale_C,
                        LastVerticalBand_4_5_Scale_C, LastVerticalBand_3_5_Scale_C, LastVerticalBand_2_3_Scale_C,
                        LastVerticalBand_1_2_Scale_C};
}

void ScaleMachineSpecificConfig() { registerGenericScalers(); }

}  // namespace vp6enc
