#include "mediasdk/adsignal/SpliceInfoParser.h"

namespace mediasdk {

SCTE35Object* SpliceInfoParser::createCue(KSDKByteArray* bytes) {
    auto* cue = new SCTE35Object(bytes);
    cue->addRef();
    cue->parse();
    return cue;
}

}  // namespace mediasdk
