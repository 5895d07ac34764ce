// The source converter: turns every accepted input picture layout into a 4:2:0 source image
// whose size is rounded up to whole macroblocks.
#pragma once

#include <cstdint>

namespace vp6enc {

constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// The converted source frame (strides are signed: a negative stride walks upward in memory).
struct SourceImage {
  int32_t lumaWidth;
  int32_t lumaHeight;
  int32_t lumaStride;
  int32_t chromaWidth;
  int32_t chromaHeight;
  int32_t chromaStride;
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  uint8_t* alpha;  // null when the input has no alpha plane
};

struct YV12SourceState {
  int32_t width;   // input size
  int32_t height;  // magnitude of the input height
  int32_t flipped;
  int32_t roundedWidth;
  int32_t roundedHeight;
  uint8_t* picture;  // alpha, Y, U, V
  uint8_t* scratch;  // padded copy of the input
  uint8_t* alphaPicture;  // the picture the alpha encoder codes (alpha as luma, chroma 0)
};

using ColourConverter = void (*)(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                                 int sourceStride, int lumaStride);

extern ColourConverter RGB32toYV12;
extern ColourConverter RGB24toYV12;
extern ColourConverter UYVYtoYV12;
extern ColourConverter YUY2toYV12;
extern ColourConverter YVYUtoYV12;

void InitCCLib();
void DeInitCCLib();

void CC_RGB32toYV12_C(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                      int sourceStride, int lumaStride);
void CC_RGB24toYV12_C(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                      int sourceStride, int lumaStride);
void CC_UYVYtoYV12_C(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                     int sourceStride, int lumaStride);
void CC_YUY2toYV12_C(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                     int sourceStride, int lumaStride);
void CC_YVYUtoYV12_C(const uint8_t* source, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                     int sourceStride, int lumaStride);

int YV12SourceInit(YV12SourceState** state);
void YV12SourceDelete(YV12SourceState* state);
int YV12Source_CanConvert(uint32_t compression, int bitCount);
// Returns 0, or -1 when the buffers for the new size cannot be allocated or the size is unusable.
int YV12Source_Resize(int width, int height, SourceImage* description, YV12SourceState* state);
int YV12Source_Convert(uint32_t compression, int bitCount, const uint8_t* pixels, SourceImage* description,
                       YV12SourceState* state);
void YV12Source_Flip(SourceImage* description);
void YV12Source_extend(SourceImage* description, const YV12SourceState* state);
// Builds the alpha encoder's picture from the colour source, in the converter's own buffer.
void YV12Source_MakeAlphaPicture(const SourceImage* colour, SourceImage* alpha, YV12SourceState* state);

}  // namespace vp6enc
