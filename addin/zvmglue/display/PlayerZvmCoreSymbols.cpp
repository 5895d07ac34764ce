// The classes that movies bind to their characters, and the check that a Sprite or Shape made
// by script is of the kind its class was bound to.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/SymbolClassMap.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Exception.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ErrorClass.h"
#include "zvmglue/display/SpriteGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

// The root-timeline kind a loaded movie's definition has counts as a sprite.
constexpr int32_t kSpriteType = 6;
constexpr int32_t kRootSpriteType = 97;
constexpr int32_t kShapeType = 0;
// The running code's switch that refuses a Sprite made over a shape character; older content
// makes it as a plain sprite.
constexpr int32_t kStrictSpriteDefinitionBit = 6;

}  // namespace

void PlayerZvmCore::BindCharacterClass(ScriptPlayer* movie, SCharacter* character, ClassClosure* cls) {
    if (movie == nullptr || character == nullptr || cls == nullptr) return;
    SymbolClassMap* map = movie->MakeSymbolClasses(this);
    if (map->owner() != this) {
        // Left by a host that went before the movie: it keeps nothing.
        map->Attach(this);
    }
    if (std::find(m_symbolMaps.begin(), m_symbolMaps.end(), map) == m_symbolMaps.end()) m_symbolMaps.push_back(map);
    // The map keeps its own reference to a class it takes.
    if (map->Bind(character, cls->itraits(), cls)) cls->incrementRef();
}

void PlayerZvmCore::ReleaseSymbolBindings() {
    std::vector<SymbolClassMap*> maps;
    maps.swap(m_symbolMaps);
    for (SymbolClassMap* map : maps) {
        // The movies may outlive the host: their maps keep nothing of it.
        map->Detach();
    }
}

void PlayerZvmCore::ReleaseSymbolClass(void* cls) { static_cast<ClassClosure*>(cls)->decrementRef(); }

void PlayerZvmCore::SymbolClassMapGone(SymbolClassMap* map) { std::erase(m_symbolMaps, map); }

SCharacter* PlayerZvmCore::FindBoundCharacter(Traits* traits) const {
    for (const SymbolClassMap* map : m_symbolMaps) {
        for (Traits* t = traits; t != nullptr; t = t->base()) {
            if (SCharacter* character = map->CharacterOf(t)) return character;
        }
    }
    return nullptr;
}

int32_t PlayerZvmCore::FindSymbolDefinitionType(Traits* traits) const {
    const SCharacter* character = FindBoundCharacter(traits);
    return character != nullptr ? character->type : -1;
}

SCharacter* PlayerZvmCore::FindSymbolDefinition(const Traits* instanceTraits) const {
    for (const SymbolClassMap* map : m_symbolMaps) {
        if (SCharacter* character = map->CharacterOf(instanceTraits)) return character;
    }
    return nullptr;
}

void PlayerZvmCore::CheckSymbolKind(ZvmObject* object) {
    if (object == nullptr || m_symbolMaps.empty()) return;
    int32_t wanted = -1;
    ClassClosure* sprite = GetPlayerClass(zvmglue::kSpriteClassId);
    ClassClosure* shape = GetPlayerClass(zvmglue::kShapeClassId);
    Traits* traits = object->traits();
    if (traits == nullptr) return;
    if (sprite != nullptr && traits->subtypeof(sprite->itraits())) {
        wanted = kSpriteType;
    } else if (shape != nullptr && traits->subtypeof(shape->itraits())) {
        wanted = kShapeType;
    } else {
        return;
    }
    int32_t type = FindSymbolDefinitionType(traits);
    if (type == kRootSpriteType) type = kSpriteType;
    if (type < 0 || type == wanted) return;
    if (wanted == kSpriteType && type == kShapeType &&
        !static_cast<const PlayerCompatFlags&>(currentBugCompatibility()).hasPlayerBit(kStrictSpriteDefinitionBit))
        return;
    // The movie binds the class to another kind of character: it cannot be shown as one.
    ThrowInvalidSymbolKind();
}

void PlayerZvmCore::ThrowInvalidSymbolKind() {
    if (m_player != nullptr) m_player->SetPlayerAbortStatus(true);
    ClassClosure* invalid = GetPlayerClass(zvmglue::kInvalidZIVErrorClassId);
    ErrorObject* error = ErrorClass::newErrorOf(invalid, getErrorMessage(kInvalidZIVErrorId), kInvalidZIVErrorId);
    throwException(new (gc()) Exception(error->toAtom()));
}
