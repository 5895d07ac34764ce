// AAC messages of a microphone.
#include "core/capture/Microphone.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"

TCMessage* Microphone::EncodeAac(uint32_t) {
    PlayerTrace("AAC encoding is not available; the frame is dropped\n");
    return nullptr;
}
