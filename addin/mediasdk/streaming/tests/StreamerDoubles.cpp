#include "StreamerDoubles.h"

#include "mediasdk/streaming/HTTPStreamer.h"

using namespace mediasdk;

PeriodScript& periodScript() {
    static PeriodScript script;
    return script;
}

void installStreamerDoubles() {
    HTTPStreamer::install();
    MediaEngine::setComponentConstructor(kHLSManifestParser,
                                         [](MediaEngine*) -> MediaComponent* { return new ScriptedParser(); });
    MediaEngine::setComponentConstructor(kPeriodManager, [](MediaEngine*) -> MediaComponent* {
        PeriodScript& s = periodScript();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            ++s.managersMade;
        }
        return new ScriptedPeriodManager();
    });
}
