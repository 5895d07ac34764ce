#pragma once

#include <cstdint>

namespace mediasdk {

struct IdHashTable;

// Engine result codes of the ID3 reader.
enum ID3Result : int32_t {
    kID3Ok = 0,
    kID3ExtendedHeaderError = 12,  // PARSE_ERROR
    kID3IncompatibleVersion = 69,  // INCOMPATIBLE_VERSION
    kID3ParseError = 81,           // ID3_PARSE_ERROR
};

// Reads the text and URL frames of an ID3v2.3 or v2.4 tag into the table (putString: the frame
// id, or for TXXX and WXXX the id followed by the description, as key). A frame cut by the end of
// the tag is stored cut and the result is kID3ParseError.
int32_t parseID3Tag(IdHashTable* metadata, const uint8_t* data, int32_t length);

}  // namespace mediasdk
