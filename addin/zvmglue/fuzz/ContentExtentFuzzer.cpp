// The loader's readers of outside bytes: the size fields of movie and image headers, whether a
// movie is a legacy one, and the frame numbers of frame arguments and a response's download
// header, on any input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zvmglue/display/MovieClipGlue.h"
#include "zvmglue/display/ZvmBridgeMovie.h"
#include "zvmglue/medianet/LoadedContent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zvmglue::ContentExtent extent;
    if (zvmglue::ReadContentExtent(data, size, &extent)) (void)zvmglue::ContentExtentAllowed(extent);
    std::vector<char16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    (void)zvmglue::IsLegacyMovie(data, size);
    (void)zvmglue::IsAttachmentResponse(reinterpret_cast<const char*>(data), size);
    int32_t frame = 0;
    (void)zvmglue::ParseFrameNumber(units.data(), static_cast<int32_t>(units.size()), &frame);
    return 0;
}
