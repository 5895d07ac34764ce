// Target paths of timelines, automatic instance names, duplicating and removing clips.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr uint8_t kLockRootBit = 0x80;
}  // namespace

bool CorePlayer::GetTargetPath(std::string* out, ScriptThread* timeline, char separator, bool lockRoot) {
    out->clear();
    if (timeline == nullptr) return false;
    SObject* object = timeline->RootObject();
    DisplayList* display = timeline->GetDisplayList();
    if (object == nullptr || display == nullptr) {
        // A timeline without a display object names only its level (a hidden one's own number).
        const ScriptPlayer* movie = timeline->GetScriptPlayer();
        const int32_t number = movie == timeline && movie->IsHiddenLevel() ? movie->HiddenLevelNumber()
                                                                           : std::max(LevelOfMovie(timeline), 0);
        if (number == 0)
            *out = separator == '/' ? "/" : "_level0";
        else
            *out = number == kGlobalLevel ? "_global" : "_level" + std::to_string(number);
        return true;
    }
    SObject* const displayRoot = display->Root();
    SObject* top = rootMovie != nullptr && rootMovie->RootObject() != nullptr ? rootMovie->RootObject() : displayRoot;
    // Another domain's movie in a clip's place names its clips from its own root.
    if (SObject* own = RunningContentRootAbove(object)) top = own;
    const SObject* collected[kMaxPathTimelines];
    int32_t n = 0;
    bool chainEnded = false;
    for (SObject* o = object;; o = o->m_parent) {
        if (o == nullptr) {
            chainEnded = true;
            break;
        }
        if (o == top) break;
        // A level's root object is the top of its movie's paths.
        const bool levelRoot = o->m_parent == displayRoot && LevelOfMovie(o->m_thread) > 0;
        if (o->m_character == nullptr || levelRoot || (lockRoot && (o->m_flags & kLockRootBit) != 0)) {
            top = o;
            break;
        }
        collected[n++] = o;
        // A path is cut at 256 names.
        if (n == kMaxPathTimelines) {
            top = o;
            break;
        }
    }
    if (!chainEnded && top != nullptr) {
        // The root movie places its clips straight below the display list's root, which stands for
        // level 0; a child of it is a level only when it is a level movie's root.
        const int32_t number = top == displayRoot ? 0 : top->m_parent == displayRoot ? LevelOfMovie(top->m_thread) : -1;
        const bool level = number >= 0;
        if (level && (separator == '.' || number != 0)) {
            if (number == kGlobalLevel)
                *out = "_global";
            else
                *out = "_level" + std::to_string(number);
        }
    }
    if (n > 0) {
        if (separator == '.' && out->empty()) *out = "_root";
        for (int32_t i = n - 1; i >= 0; --i) {
            *out += separator;
            *out += collected[i]->m_name != nullptr ? collected[i]->m_name : "?";
        }
    }
    if (out->empty()) *out = separator == '.' ? "_root" : "/";
    return true;
}

void CorePlayer::SetInstanceName(SObject* object) {
    if (object == nullptr) return;
    char name[24];
    std::snprintf(name, sizeof name, "instance%d", ++instanceNameCount);
    object->m_autoNamed = true;
    if (object->m_name != nullptr && std::strcmp(object->m_name, name) == 0) return;
    delete[] object->m_name;
    object->m_name = new char[std::strlen(name) + 1];
    std::memcpy(object->m_name, name, std::strlen(name) + 1);
}

SObject* CorePlayer::DuplicateMovieClip(ScriptThread* timeline, const char* name, int32_t depth) {
    if (timeline == nullptr || static_cast<uint32_t>(depth) > kMaxClipDepth) return nullptr;
    SObject* clip = timeline->RootObject();
    if (clip == nullptr || timeline == timeline->GetScriptPlayer() || clip->m_parent == nullptr ||
        clip->m_parent->m_thread == nullptr)
        return nullptr;
    return clip->m_parent->m_thread->DuplicateClip(clip, name, depth);
}

bool CorePlayer::RemoveMovieClip(ScriptThread* timeline) {
    if (timeline == nullptr || timeline->RootObject() == nullptr) return false;
    SObject* clip = timeline->RootObject();
    if (timeline == rootMovie) {
        // The root of level 0: the player starts over.
        ResetPlayer(true);
        return true;
    }
    // Another level's root: the level is unloaded (its object belongs to the level list).
    if (const int32_t level = LevelOfMovie(timeline); level > 0) return UnloadLevel(level);
    if (clip->m_parent == nullptr || clip->m_parent->m_thread == nullptr) return false;
    return clip->m_parent->m_thread->RemoveClip(clip);
}

void CorePlayer::ReportCorruptMovie() {
    PlayerTrace("Warning: corrupted DWZ\n");
    m_abortStatus = true;
    // A worker's player ends its worker too.
    if (m_ownerPlayer != this && s_hooks.terminateWorker != nullptr) s_hooks.terminateWorker(this, kCorruptMovieExit);
}

void CorePlayer::TerminateWorker(int32_t exitCode) {
    if (m_ownerPlayer == this) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (s_hooks.terminateWorker != nullptr) s_hooks.terminateWorker(this, exitCode);
}

bool CorePlayer::CallFrame(ScriptThread* timeline, int32_t frame) {
    if (timeline == nullptr || frame < 0) return false;
    ScriptPlayer* movie = timeline->GetScriptPlayer();
    if (movie == nullptr || movie->ScriptData() == nullptr) return false;
    const int32_t start = timeline->TagStart();
    const int32_t present = std::min(movie->ScriptLength(), movie->TagLimit());
    if (start < 0 || start > present) return false;
    SParser parser;
    parser.AttachTags(movie->ScriptData(), start, present - start, movie->TagLimit());
    for (int32_t skipped = 0; skipped < frame;) {
        int32_t length = 0;
        const int32_t code = parser.GetTag(&length);
        if (code == -2) {
            ReportCorruptMovie();
            return false;
        }
        if (code <= kTagEnd) return false;
        if (code == kTagShowFrame) ++skipped;
        parser.SkipTag();
    }
    // The frame's action blocks go to the movie's action entry, in order. A frame past the last
    // (only the End tag left) does not exist.
    for (bool first = true;; first = false) {
        int32_t length = 0;
        const int32_t code = parser.GetTag(&length);
        if (code == -2) {
            ReportCorruptMovie();
            break;
        }
        if (first && code <= kTagEnd) return false;
        if (code <= kTagEnd || code == kTagShowFrame) break;
        if (code == kTagDoAction && length > 0) movie->RunActions(timeline, parser.Data() + parser.Pos(), length);
        parser.SkipTag();
    }
    DoActions(0);
    if (timeline->GetDisplayList() != nullptr) UpdateScreen(timeline->GetDisplayList());
    return true;
}

void CorePlayer::GotoRootFrame(int32_t frame) {
    if (rootMovie == nullptr) return;
    rootMovie->GotoFrame(frame);
    // Inside a script call the caller runs what the frame queued.
    if (actionDepth != 0 || scriptCallNesting != 0) return;
    DoActions(0);
    if (displayList != nullptr) UpdateScreen(displayList);
}
