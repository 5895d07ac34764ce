#pragma once
// The screen's size in stage pixels, which the Stage objects of both script engines read (this
// header names nothing of the legacy engine, so the script VM's glue may include it).
#include <cstdint>

class CorePlayer;

// The view's screen width (or height) divided in single precision by the content scale and
// rounded to the nearest (halves to even); 0 without a view, a display list or a known screen.
uint32_t StageScreenSize(CorePlayer* player, bool height);
