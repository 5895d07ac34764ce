#pragma once

class SParser;
class BlurBitmapFilter;
class ShadowBitmapFilter;
class GradientBitmapFilter;

// The filter records of movie tags, each read after its kind byte. Reads past the end leave the
// parser failed and give zeros; the filters keep whatever was read.
void ReadBlurRecord(SParser* parser, BlurBitmapFilter* filter);
void ReadDropShadowRecord(SParser* parser, ShadowBitmapFilter* filter);
void ReadGlowRecord(SParser* parser, ShadowBitmapFilter* filter);
void ReadBevelRecord(SParser* parser, ShadowBitmapFilter* filter);
void ReadGradientRecord(SParser* parser, GradientBitmapFilter* filter);
