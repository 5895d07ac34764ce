#pragma once
// What the first bytes of loaded content say about its size, read before anything is allocated
// for it: a movie's declared (inflated) length, an image's pixel dimensions. The readers check
// every offset against the bytes present.

#include <cstddef>
#include <cstdint>

namespace zvmglue {

struct ContentExtent {
    int32_t kind = 0;  // DwzContentType
    // Movies: the length the header declares for the whole (inflated) file.
    int64_t declaredLength = -1;
    // Images: the pixel size, 0 while the header is not (yet) readable.
    int32_t width = 0;
    int32_t height = 0;
};

// Content larger than this (received bytes, or a movie's declared length) is refused unread.
inline constexpr int64_t kMaxContentBytes = int64_t{256} << 20;
// Images with more pixels than a bitmap may have are refused before they are decoded.
inline constexpr int64_t kMaxImagePixels = 16777215;

// Reads the kind and the size fields; false when the bytes end before the size is known or
// the header is damaged.
bool ReadContentExtent(const uint8_t* bytes, size_t length, ContentExtent* out);
// Whether content of this extent may be kept and decoded.
bool ContentExtentAllowed(const ContentExtent& extent);

// Whether a response's header lines ("Name: value", each ended by a line break) offer the body as
// a download: a "Content-Disposition" whose type is "attachment" (in any case).
bool IsAttachmentResponse(const char* headers, size_t length);

}  // namespace zvmglue
