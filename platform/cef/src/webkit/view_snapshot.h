// The view's picture, carried between the processes as a user message of the layer's own: the
// web process asks with no parameters, the browser process answers (width, height, BGRA bytes).
#pragma once

#include <glib.h>

#include "include/wrapper/cef_view_snapshot.h"

namespace cef_internal {

inline constexpr char kViewSnapshotMessageName[] = "quenth.engine.snapshot";
// Larger pictures are refused on both sides.
inline constexpr int kMaxSnapshotSide = 16384;

// The answer's parameters (a floating reference) for a picture, and the picture from them; false
// for parameters of the wrong type or size.
GVariant* SnapshotToVariant(const CefViewSnapshot& snapshot);
bool SnapshotFromVariant(GVariant* parameters, CefViewSnapshot& snapshot);

}  // namespace cef_internal
