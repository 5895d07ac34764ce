#pragma once
// The factory of the display-side video codecs. It stands above the codec base and the codecs
// derived from it, so that the base knows none of them.

#include "core/videocodec/VideoCodec.h"

// The codec for an embedded video character's codec id (2 Sorenson, 3 screen video, 4 VP6, 5 VP6 with alpha),
// handed to the object (which takes the reference); none for any other id.
VideoCodec* CreateVideoCodec(VideoObject* object, VideoCodecHost* host);
