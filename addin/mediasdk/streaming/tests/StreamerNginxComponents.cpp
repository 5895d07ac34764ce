#include <cstdlib>

#include "StreamerDoubles.h"
#include "mediasdk/demux/FormatDetectDemuxer.h"
#include "mediasdk/net/HTTPSource.h"
#include "mediasdk/playback/standin/PeriodManagerStandIn.h"
#include "mediasdk/streaming/HTTPStreamer.h"

using namespace mediasdk;

MediaEngine* installStreamerNginxComponents() {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return nullptr;
    HTTPStreamer::install();
    HTTPSource::install();
    FormatDetectDemuxer::installComponents();
    installPeriodStandIns();
    return MediaEngine::instance();
}
