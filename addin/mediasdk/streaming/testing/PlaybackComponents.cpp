#include "mediasdk/streaming/testing/PlaybackComponents.h"

#include "mediasdk/codec/avdecoders/AudioDecoderComponent.h"
#include "mediasdk/codec/avdecoders/SoftwareH264Decoder.h"
#include "mediasdk/demux/FormatDetectDemuxer.h"
#include "mediasdk/engine/decoding/ThreadedDecoder.h"
#include "mediasdk/net/HTTPSource.h"
#include "mediasdk/playback/standin/PeriodManagerStandIn.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace mediasdk {

void installPlaybackComponents() {
    HTTPStreamer::install();
    HTTPSource::install();
    FormatDetectDemuxer::installComponents();
    installPeriodStandIns();
    ThreadedDecoder::install();
    SoftwareH264Decoder::install();
    AudioDecoderComponent::install();
}

}  // namespace mediasdk
