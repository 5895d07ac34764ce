#include "core/sdisplay/EmbeddedVideoNode.h"

#include <memory>

#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/SObject.h"
#include "core/splay/SCharacter.h"
#include "core/videocodec/EmbeddedVideo.h"

void ShowEmbeddedVideoFrame(SObject* object) {
    const SCharacter* character = object->m_character;
    if (character == nullptr || character->type != SCharacter::kVideo || character->videoFrames.empty()) return;
    const SObjectAuxiliaryData& read = SObjectAuxiliaryData::Read(object);
    EmbeddedVideo* video = read.embeddedVideo.get();
    const bool ours = video != nullptr && read.videoDisplay == &video->display();
    if (read.videoDisplay != nullptr && !ours) return;
    if (!ours || video->character() != character) {
        SObjectAuxiliaryData* data = SObjectAuxiliaryData::MakePrivate(object);
        // A move that placed another video character starts over with that one's codec.
        if (video == nullptr || video->character() != character) {
            // The built fills of the old frames go before their pixels.
            if (video != nullptr) object->FreeCache();
            data->embeddedVideo = std::make_unique<EmbeddedVideo>(*character);
        }
        video = data->embeddedVideo.get();
        data->videoDisplay = &video->display();
    }
    video->ShowFrame(*character, object->m_ratio);
}
