// The settings record of the set-state message, in its binary and text forms, then one frame
// encoded with whatever configuration it produced.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>


#include "vp6enc/vp6driver.h"

using namespace vp6drv;

// Two-pass settings create statistics files: they go to a private folder, never elsewhere.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/vp6enc-fuzz-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  setenv("TMPDIR", folder, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t values[64];
  ParseStateText(reinterpret_cast<const char*>(data), size, values, 64);
  OpenRequest open{sizeof(OpenRequest), kTypeVideoCompressor, vp6enc::MakeFourcc('V', 'P', '6', '2'), 0, 1};
  const uint64_t handle = static_cast<uint64_t>(DriverProcVP6(0, 0, kDrvOpen, 0, reinterpret_cast<intptr_t>(&open)));
  if (!handle) return 0;
  BitmapFormat in{};
  in.size = sizeof(in);
  in.width = 32;
  in.height = 32;
  in.bitCount = 12;
  in.compression = vp6enc::MakeFourcc('I', '4', '2', '0');
  DriverProcVP6(handle, 0, kCompressBegin, reinterpret_cast<intptr_t>(&in), 0);
  // The record starts with the variant so that the binary form is reached as well.
  std::vector<uint8_t> record(4 + size);
  const uint32_t variant = vp6enc::MakeFourcc('V', 'P', '6', '2');
  std::memcpy(record.data(), &variant, 4);
  if (size) std::memcpy(record.data() + 4, data, size);
  // The record's file names (offsets 196 to 1731) stay empty so that files keep their default names,
  // and setting 258, which writes into the working folder, is not sent.
  if (record.size() > 196) std::memset(record.data() + 196, 0, std::min<size_t>(record.size(), 1732) - 196);
  // Picture sizes stay small so that every input runs in well under a second.
  for (size_t offset : {12, 16}) {
    if (record.size() < offset + 4) break;
    int32_t v;
    std::memcpy(&v, record.data() + offset, 4);
    v %= 97;
    std::memcpy(record.data() + offset, &v, 4);
  }
  if (record.size() >= 16) {
    int32_t kind, setting;
    std::memcpy(&kind, record.data() + 4, 4);
    std::memcpy(&setting, record.data() + 8, 4);
    if (kind == 0 && setting == 258) std::memset(record.data() + 8, 0, 4);
  }
  DriverProcVP6(handle, 0, kSetState, reinterpret_cast<intptr_t>(record.data()), static_cast<int64_t>(record.size()));
  std::vector<char> text(size + 1, 0);
  if (size) std::memcpy(text.data(), data, size);
  DriverProcVP6(handle, 0, kSetState, reinterpret_cast<intptr_t>(text.data()), static_cast<int64_t>(text.size()));
  // Pictures made from the input bytes, so that the whole frame coder sees odd content too.
  std::vector<uint8_t> pixels(32 * 32 * 3 / 2, 128), out(static_cast<size_t>(32 * 32 * 2 + 4096));
  for (size_t i = 0; i < pixels.size() && size; ++i) pixels[i] = data[(i * 7) % size];
  BitmapFormat outFormat = in;
  outFormat.compression = variant;
  CompressRequest request{};
  request.outputsUsed = 1;
  request.outputFormats[0] = &outFormat;
  request.outputBuffers[0] = out.data();
  request.frameSize = static_cast<uint32_t>(out.size());
  request.inputFormat = &in;
  request.inputPixels = pixels.data();
  for (int frame = 0; frame < 3; ++frame) {
    DriverProcVP6(handle, 0, kCompress, reinterpret_cast<intptr_t>(&request), sizeof(request));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(pixels[i] + 3 * frame + (i & 7));
  }
  DriverProcVP6(handle, 0, kCompressEnd, 0, 0);
  DriverProcVP6(handle, 0, kDrvClose, 0, 0);
  return 0;
}
