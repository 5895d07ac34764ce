// Two-pass encoding: the first pass writes per-frame statistics, the second reads them ahead of
// the encoder to place key frames and share the bit budget.
#pragma once

#include <cstddef>
#include <cstdio>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/encoderconfig.h"

namespace vp6enc {

// The temporary folder (TMPDIR, else "/tmp/"): its length; copied only when it fits.
int On2GetTempPath(int size, char* buffer);

int Pass2Initialize(CompressorInstance* cpi, EncoderConfig* config);
void Pass1Output(CompressorInstance* cpi);
void Pass2Control(CompressorInstance* cpi);
void SetPassFromSetting(CompressorInstance* cpi, int pass);
// Averages and writes the summary of the first instance and closes every instance's files.
void FinishPasses(CompressorInstance* instances);
void removeFirstPassFiles(const EncoderConfig* config);

void AccumulateStats(TwoPassRecord* accumulator, const TwoPassRecord& record);
void AvgStats(TwoPassRecord* accumulator);
void OutputStats(FILE* file, const TwoPassRecord& record);
void OutputStatsHeader(FILE* file);
// Reads one statistics line; false at the end of the file or for a malformed line.
bool InputStats(FILE* file, TwoPassRecord* record);
// Parses one statistics line of at most `length` characters.
bool ParseStatsLine(const char* text, size_t length, TwoPassRecord* record);

}  // namespace vp6enc
