// Bordered planar 4:2:0 frame buffers: the encoder's reference and working frames.
#pragma once

#include <cstdint>

namespace vp6enc {

struct YV12_BUFFER_CONFIG {
  int32_t y_width;
  int32_t y_height;
  int32_t y_stride;
  int32_t uv_width;
  int32_t uv_height;
  int32_t uv_stride;
  uint8_t* y_buffer;
  uint8_t* u_buffer;
  uint8_t* v_buffer;
  uint8_t* buffer;
  int32_t border;
  int32_t frame_size;
};

int On2YV12_AllocFrameBuffer(YV12_BUFFER_CONFIG* config, int width, int height, int border);
int On2YV12_DeAllocFrameBuffer(YV12_BUFFER_CONFIG* config);
void On2YV12_ExtendFrameBorders(YV12_BUFFER_CONFIG* config);
void On2YV12_CopyFrame(const YV12_BUFFER_CONFIG* source, YV12_BUFFER_CONFIG* destination);

}  // namespace vp6enc
