#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class H264RecordingClient;

// The AVC decoder configuration record of one SPS and one PPS (4-byte NAL lengths); its size is
// SPS length + PPS length + 11. Empty when the SPS is shorter than 4 bytes or either is too long
// for its 16-bit length.
std::vector<uint8_t> BuildAvcDecoderConfig(const uint8_t* sps, size_t spsLength, const uint8_t* pps, size_t ppsLength);

// Splits one encoded picture's Annex-B output into NAL units (start codes of 3 or 4 bytes): an SPS
// followed by a PPS becomes a configuration record, other units are gathered into a
// length-prefixed sample that a slice completes (an IDR slice marks it a key frame). Units left
// without a slice at the end are dropped.
void SplitAnnexBOutput(const uint8_t* bytes, size_t length, int64_t timestamp, H264RecordingClient* client);
