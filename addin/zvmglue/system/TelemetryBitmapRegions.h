#pragma once
// The telemetry of drawing into bitmap data: each bitmap data object's id in the stream (from
// the player's telemetry as it is made, 0 without telemetry), and the region record of each
// draw while the peer has display-object capture on.

#include <cstdint>

class ZvmCore;

uint32_t TelemetryBitmapDataId(ZvmCore* core);
// True when the draw is to be reported: then the region state is reset and start is the session
// time the draw began.
bool BeginTelemetryBitmapDraw(ZvmCore* core, uint64_t* start);
// ".rend.bitmapdata.draw" over the draw's clip rectangle (pixels), then the drawn objects' marks
// are cleared.
void EndTelemetryBitmapDraw(ZvmCore* core, uint64_t start, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax,
                            uint32_t id);
// True when a pixel operation on bitmap data is to be reported: then start is the session time it
// began.
bool BeginTelemetryBitmapSpan(ZvmCore* core, uint64_t* start);
// The span of the name with the bitmap's area (pixels) and id.
void EndTelemetryBitmapSpan(ZvmCore* core, const char* name, uint64_t start, int32_t xmin, int32_t xmax, int32_t ymin,
                            int32_t ymax, uint32_t id);
// ".player.bitmapdata" with the new bitmap's size and id, while bitmap metrics are recorded.
void WriteTelemetryBitmapCreated(ZvmCore* core, int32_t width, int32_t height, uint32_t id);
