#pragma once

namespace mediasdk {

// Registers with the media engine the components that a playback from an HTTP server goes
// through: the streamer, the HTTP source, the demuxers, the stand-in period manager and parsers,
// the threaded decoder and its H.264 and audio decoders.
void installPlaybackComponents();

}  // namespace mediasdk
