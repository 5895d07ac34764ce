// Levels and the movies made for loads: the level list, the movie factories and a clip's place
// taken by a new movie.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContextTable.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ShareableBuffer.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr uint32_t kLockRootBit = 0x80;

}  // namespace

int32_t CorePlayer::LevelDepth(int32_t level) {
    if (level > 0 && level <= kMaxLevel) return kLevelDepthBase + level;
    if (level >= kFirstReservedLevel && level - kFirstReservedLevel < kReservedLevels)
        return 0x7FFFFFFF - (kReservedLevels - 1) + (level - kFirstReservedLevel);
    return -1;
}

int32_t CorePlayer::DepthLevel(int32_t depth) {
    if (depth > kLevelDepthBase && depth - kLevelDepthBase <= kMaxLevel) return depth - kLevelDepthBase;
    const int32_t firstReservedDepth = 0x7FFFFFFF - (kReservedLevels - 1);
    if (depth >= firstReservedDepth) return kFirstReservedLevel + (depth - firstReservedDepth);
    return -1;
}

ScriptPlayer* CorePlayer::FindLevel(int32_t level) const {
    if (level == 0) return rootMovie;
    for (ScriptPlayer* movie : levelMovies)
        if (!movie->IsHiddenLevel() && movie->RootObject() != nullptr &&
            DepthLevel(movie->RootObject()->m_depth) == level)
            return movie;
    return nullptr;
}

int32_t CorePlayer::LevelOfMovie(const ScriptThread* movie) const {
    if (movie == nullptr) return -1;
    if (movie == rootMovie) return 0;
    for (ScriptPlayer* level : levelMovies)
        if (level == movie && !level->IsHiddenLevel() && level->RootObject() != nullptr)
            return DepthLevel(level->RootObject()->m_depth);
    return -1;
}

void CorePlayer::ReleaseRetiredMovieData() {
    std::vector<ShareableBuffer*> retired;
    retired.swap(retiredMovieData);
    for (ShareableBuffer* data : retired) data->Release();
}

void CorePlayer::AdvanceLevels() {
    // By counted handle: a level's frame may unload any level.
    std::vector<ScriptPlayerHandle*> levels;
    for (ScriptPlayer* movie : levelMovies)
        if (!movie->IsHiddenLevel()) levels.push_back(movie->GetHandle());
    for (ScriptPlayerHandle* handle : levels) {
        if (handle->player != nullptr) handle->player->AdvanceFrame();
        handle->Release();
    }
}

ScriptPlayer* CorePlayer::CreateMovie(const char* url) {
    ScriptPlayer* movie = new ScriptPlayer(this);
    if (url != nullptr && url[0] != 0 && std::string(url) != movie->URL()) movie->SetURL(url);
    MovieCreated(movie);
    return movie;
}

ScriptPlayer* CorePlayer::CreateLoaderMovie(const char* url) { return CreateMovie(url); }

ScriptPlayer* CorePlayer::CreateLoaderMovieFlagged(bool loadedFromMemory) {
    ScriptPlayer* movie = CreateMovie(nullptr);
    movie->SetLoadedFromMemory(loadedFromMemory);
    return movie;
}

ScriptPlayer* CorePlayer::CreateLoaderMovieAttached() {
    ScriptPlayer* movie = CreateMovie(nullptr);
    movie->SetScriptPlayer(movie);
    return movie;
}

ScriptPlayer* CorePlayer::CreateLevelMovie(int32_t level) {
    const int32_t depth = LevelDepth(level);
    if (displayList == nullptr || depth < 0) return nullptr;
    ScriptPlayer* movie = CreateMovie(nullptr);
    SCharacter* root = movie->CreateCharacter(kLoadedMovieCharacterId);
    if (root != nullptr) root->type = SCharacter::kSprite;
    PlaceObject place;
    place.flags = kPlaceHasCharacter | kPlaceHasMatrix;
    GeomMatrix::SetTranslation(0, 0, &place.matrix, nullptr);
    place.parent = displayList->Root();
    place.character = root;
    place.depth = depth;
    SObject* object = root != nullptr ? displayList->PlaceObjectAt(place) : nullptr;
    if (object == nullptr) {
        delete movie;
        return nullptr;
    }
    movie->BindRootObject(displayList, object);
    // The list runs in level order after the root movie.
    auto at = std::find_if(levelMovies.begin(), levelMovies.end(), [&](ScriptPlayer* m) {
        return m->IsHiddenLevel() || (m->RootObject() != nullptr && m->RootObject()->m_depth > place.depth);
    });
    levelMovies.insert(at, movie);
    return movie;
}

ScriptPlayer* CorePlayer::GetOrCreateLevel(DisplayList* display, int32_t level, bool keepContent, bool force) {
    if (level < 0) return nullptr;
    if (!force && (level >= kFirstReservedLevel || (!tornDown && level == 0 && settingsDialogOpen))) return nullptr;
    if (level == 0) {
        if (!keepContent && rootMovie != nullptr && rootMovie->ScriptData() != nullptr && !resettingFlag)
            ResetPlayer(false);
        return rootMovie;
    }
    if (display != nullptr && display != displayList) return nullptr;
    ScriptPlayer* movie = FindLevel(level);
    // A movie's bytes are pushed once: new content for a level that holds data is a new movie.
    if (movie != nullptr && !keepContent && movie->ScriptData() != nullptr) {
        UnloadLevel(level);
        movie = nullptr;
    }
    if (movie == nullptr) movie = CreateLevelMovie(level);
    if (movie != nullptr) LevelReady(movie);
    return movie;
}

bool CorePlayer::UnloadLevel(int32_t level) {
    if (level == 0) {
        ResetPlayer(true);
        return true;
    }
    ScriptPlayer* movie = FindLevel(level);
    if (movie == nullptr) return false;
    // Its unload code may unload the level itself: look it up again after.
    ScriptPlayerHandle* handle = movie->GetHandle();
    movie->SendUnloadEvents();
    movie = handle->player;
    handle->Release();
    if (movie == nullptr || FindLevel(level) != movie) return true;
    levelMovies.erase(std::find(levelMovies.begin(), levelMovies.end(), movie));
    SObject* object = movie->RootObject();
    const int32_t depth = object != nullptr ? object->m_depth : 0;
    if (m_securityContexts != nullptr) m_securityContexts->ForgetMovie(movie);
    delete movie;
    if (object != nullptr && displayList != nullptr) displayList->RemoveObject(displayList->Root(), depth);
    return true;
}

ScriptPlayer* CorePlayer::CreateHiddenLevel(int32_t kind, int32_t number) {
    // None once the stage went: nothing would free it.
    if (displayList == nullptr || (kind != ScriptPlayer::kLibraryLevel && kind != ScriptPlayer::kSoundLevel))
        return nullptr;
    // Not told to MovieCreated: the engine runs none of its frames' blocks by itself.
    auto* movie = new ScriptPlayer(this);
    movie->SetHiddenLevel(static_cast<ScriptPlayer::HiddenLevelKind>(kind), number);
    // Bound to the display list without a root object: it places nothing anyone draws or hits.
    movie->SetDisplayList(displayList, false);
    levelMovies.push_back(movie);
    return movie;
}

ScriptPlayer* CorePlayer::FindHiddenLevel(int32_t kind, int32_t number) const {
    for (ScriptPlayer* movie : levelMovies)
        if (movie->IsHiddenLevel() && movie->HiddenKind() == kind && movie->HiddenLevelNumber() == number) return movie;
    return nullptr;
}

void CorePlayer::UnloadHiddenLevel(ScriptPlayer* movie) {
    auto at = std::find(levelMovies.begin(), levelMovies.end(), movie);
    if (movie == nullptr || at == levelMovies.end() || !movie->IsHiddenLevel()) return;
    levelMovies.erase(at);
    if (m_securityContexts != nullptr) m_securityContexts->ForgetMovie(movie);
    delete movie;
}

void CorePlayer::UnloadAllLevels(bool libraries) {
    // A library level lives with its global object, which a reset keeps.
    std::vector<ScriptPlayer*> kept;
    while (!levelMovies.empty()) {
        ScriptPlayer* movie = levelMovies.back();
        levelMovies.pop_back();
        if (!libraries && movie->HiddenKind() == ScriptPlayer::kLibraryLevel) {
            kept.insert(kept.begin(), movie);
            continue;
        }
        SObject* object = movie->RootObject();
        const int32_t depth = object != nullptr ? object->m_depth : 0;
        if (m_securityContexts != nullptr) m_securityContexts->ForgetMovie(movie);
        delete movie;
        if (object != nullptr && displayList != nullptr) displayList->RemoveObject(displayList->Root(), depth);
    }
    levelMovies = std::move(kept);
}

ScriptPlayer* CorePlayer::ReplaceClipWithMovie(ScriptThread* timeline) {
    SObject* old = timeline != nullptr ? timeline->RootObject() : nullptr;
    if (old == nullptr || old->m_parent == nullptr || old->m_parent->m_thread == nullptr) return nullptr;
    ScriptThread* parent = old->m_parent->m_thread;
    DisplayList* display = timeline->GetDisplayList();
    if (display == nullptr || parent->RootObject() != old->m_parent) return nullptr;

    ScriptPlayer* movie = CreateMovie(nullptr);
    SCharacter* character = movie->CreateCharacter(kLoadedMovieCharacterId);
    if (character == nullptr) {
        delete movie;
        return nullptr;
    }
    character->type = SCharacter::kSprite;
    character->bounds = old->m_character != nullptr ? old->m_character->bounds : SRECT{};

    // The new object stands where the old one stood, as the old one stood.
    PlaceObject place;
    place.flags = kPlaceHasMatrix | kPlaceHasColorTransform | kPlaceHasCharacter |
                  (static_cast<uint32_t>(kPlaceHasBlendMode | kPlaceHasVisible) << PlaceObject::kPlaceSecondFlags);
    place.parent = old->m_parent;
    place.character = character;
    place.depth = old->m_depth;
    place.matrix = old->m_matrix;
    place.cxform = old->m_cxform;
    const std::string name = old->m_name != nullptr ? old->m_name : "";
    if (!name.empty()) {
        place.flags |= kPlaceHasName;
        place.name = name.c_str();
    }
    if (old->m_clipDepth != 0) {
        place.flags |= kPlaceHasClipDepth;
        place.clipDepth = old->m_clipDepth;
    }
    place.blendMode = old->m_blendMode;
    place.visible = (old->m_flags & SObject::kVisible) != 0;
    const uint32_t lockRoot = old->m_flags & kLockRootBit;

    if (loadingIntoClip) PlayerTrace("ReplaceClipWithMovie: already loading into a clip\n");
    const bool wasLoading = loadingIntoClip;
    loadingIntoClip = true;
    // The old clip's unload code may remove the parent too.
    ScriptThreadHandle* parentHandle = parent->GetHandle();
    parent->RemoveClip(old);
    parent = parentHandle->thread;
    parentHandle->Release();
    loadingIntoClip = wasLoading;
    if (parent == nullptr || parent->RootObject() == nullptr ||
        parent->RootObject()->FindChild(place.depth) != nullptr) {
        delete movie;
        return nullptr;
    }
    place.parent = parent->RootObject();
    SObject* object = display->PlaceObjectAt(place);
    if (object == nullptr || !parent->AdoptTimeline(movie)) {
        if (object != nullptr) display->RemoveObject(place.parent, place.depth);
        delete movie;
        return nullptr;
    }
    object->m_flags |= lockRoot;
    movie->BindRootObject(display, object);
    return movie;
}
