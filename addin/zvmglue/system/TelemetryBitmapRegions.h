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
// ".rend.bitmapdata.draw" over the whole bitmap, then the drawn objects' marks are cleared.
void EndTelemetryBitmapDraw(ZvmCore* core, uint64_t start, int32_t width, int32_t height, uint32_t id);
