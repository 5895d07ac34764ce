#include "core/sdisplay/EmbeddedVideoNode.h"

#include <memory>

#include "core/embeddedvideo/EmbeddedVideo.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"

namespace {
bool ScriptRecordShows(const SObjectAuxiliaryData& data) {
    return data.videoDisplay != nullptr && data.videoDisplay->frameReady;
}
}  // namespace

void ShowEmbeddedVideoFrame(SObject* object) {
    const SCharacter* character = object->m_character;
    if (character == nullptr || character->type != SCharacter::kVideo || character->videoFrames.empty()) return;
    const SObjectAuxiliaryData& read = SObjectAuxiliaryData::Read(object);
    if (ScriptRecordShows(read)) return;
    EmbeddedVideo* video = read.embeddedVideo.get();
    if (video == nullptr || video->character() != character) {
        SObjectAuxiliaryData* data = SObjectAuxiliaryData::MakePrivate(object);
        // A move that placed another video character starts over with that one's codec; the
        // built fills of the old frames go before their pixels.
        if (video != nullptr) object->FreeCache();
        data->embeddedVideo = std::make_unique<EmbeddedVideo>(*character);
        video = data->embeddedVideo.get();
    }
    video->ShowFrame(*character, object->m_ratio);
}

VideoObject* DrawnVideoRecord(const SObject* object) {
    const SObjectAuxiliaryData& read = SObjectAuxiliaryData::Read(object);
    if (read.embeddedVideo == nullptr || ScriptRecordShows(read)) return read.videoDisplay;
    return &read.embeddedVideo->display();
}

bool TakeVideoChanges(SObject* object) {
    const SObjectAuxiliaryData& read = SObjectAuxiliaryData::Read(object);
    bool changed = false;
    for (VideoObject* video : {read.videoDisplay, read.embeddedVideo ? &read.embeddedVideo->display() : nullptr}) {
        if (video == nullptr || !video->changed) continue;
        video->changed = false;
        changed = true;
    }
    return changed;
}
