#pragma once

#include <cstdint>

class SBitmap;

// Decodes the body of a lossless bitmap tag after its id (format, size, zlib stream; DwzTags.h)
// into out as 32-bit premultiplied pixels. withAlpha is the tag with alpha. False, with out
// left without pixels, for an unknown format, a size of 0 or beyond kBitsMaxPixels, a stream that
// does not inflate or holds fewer bytes than the size needs. keepIndexed decodes only an indexed
// record, into an 8-bit indexed bitmap with the record's colours as its table (the printer asks
// whether those colours are all opaque or clear); false for other records.
bool DecodeLosslessBits(const uint8_t* body, int32_t length, bool withAlpha, SBitmap* out, bool keepIndexed = false);
