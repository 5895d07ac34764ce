#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;
class SecurityContext;
struct CompressedSoundData;

// Native class 500: the Sound class. Method ids: 0 getPan, 1 getTransform, 2 getVolume, 3 setPan,
// 4 setTransform, 5 setVolume, 6 stop, 7 attachSound, 8 start, 9 getDuration, 10 setDuration,
// 11 getPosition, 12 setPosition, 13 loadSound, 14 getBytesLoaded, 15 getBytesTotal,
// 16 areSoundsInaccessible, 17 the constructor Sound([target]), 18/19 checkPolicyFile, 32 the
// id3 getter.
constexpr uint32_t kNativeSoundClass = 500;
// The object type of Sound objects.
constexpr uint8_t kObjectSound = 9;
void SoundDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

// Collects the ID3 tags of one piece of a Sound object's MP3 data (kind: the first piece, the
// last, or the whole data at once) and calls the object's onID3(true) when tags appeared.
constexpr int32_t kId3FirstPiece = 2;
constexpr int32_t kId3WholeData = 3;
constexpr int32_t kId3LastPiece = 4;
void SoundCollectId3(ActionInterpreter* in, ScriptObject* sound, const uint8_t* data, int32_t length, int32_t kind);

// Loads the MP3 file at the URL as the Sound object's sound (flags 0x1900: it plays as soon as it
// is there), through the player's loader; onLoad(true) once it arrived and reads as MP3, else
// onLoad(false).
void StartSoundLoad(ActionInterpreter* in, const std::string& url, ScriptObject* sound, int32_t flags,
                    SecurityContext* requestor);

// A reset: every sound that loadSound loaded stops and goes, as the levels do.
void UnloadLoadedSounds(ActionInterpreter* in);

// The sound block of an MP3 file: its frames after a version 2 tag and before a version 1 block,
// the format of the first frame, the samples counted; false when no frame is found.
bool ReadMp3FileBlock(const uint8_t* data, int32_t length, CompressedSoundData* block);

// An MP3 file read while it arrives, each time over all the bytes so far (which may have moved).
class ArrivingMp3 {
public:
    // Points the block at the frames so far (from the first frame on, after a version 2 tag;
    // incomplete, of unknown sample count; set up afresh when the first frame is found). False
    // while no frame has arrived (the block is left alone).
    bool Read(const uint8_t* data, int32_t length, CompressedSoundData* block);
    // Where the first frame starts (-1: not found yet).
    int32_t FrameStart() const { return m_frameAt; }

private:
    int32_t m_frameAt = -1;
    int32_t m_searchAt = 0;  // where the search for the first frame goes on
};
