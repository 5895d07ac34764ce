// The classes that movies bind to their characters, and the check that a Sprite or Shape made
// by script is of the kind its class was bound to.
#include <cstdint>

#include "core/CorePlayer.h"
#include "core/splay/SCharacter.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Exception.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ErrorClass.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglue/SpriteGlue.h"
#include "zvmglueNatives.h"

namespace {

// The root-timeline kind a loaded movie's definition has counts as a sprite.
constexpr int32_t kSpriteType = 6;
constexpr int32_t kRootSpriteType = 97;
constexpr int32_t kShapeType = 0;

}  // namespace

void PlayerZvmCore::BindCharacterClass(ScriptPlayer* movie, SCharacter* character, ClassClosure* cls) {
    for (const SymbolBinding& entry : m_symbols) {
        // Each class keeps its first character and each character its first class.
        if (entry.cls == cls || (entry.movie == movie && entry.character == character)) return;
    }
    cls->incrementRef();
    m_symbols.push_back(SymbolBinding{movie, character, character->type, cls});
}

void PlayerZvmCore::ReleaseSymbolBindings() {
    for (SymbolBinding& entry : m_symbols) entry.cls->decrementRef();
    m_symbols.clear();
}

int32_t PlayerZvmCore::FindSymbolDefinitionType(Traits* traits) const {
    for (Traits* t = traits; t != nullptr; t = t->base()) {
        for (const SymbolBinding& entry : m_symbols) {
            if (entry.cls->itraits() == t) return entry.type;
        }
    }
    return -1;
}

SCharacter* PlayerZvmCore::FindSymbolDefinition(const Traits* instanceTraits) const {
    for (const SymbolBinding& entry : m_symbols) {
        if (entry.cls->itraits() == instanceTraits) return const_cast<SCharacter*>(entry.character);
    }
    return nullptr;
}

void PlayerZvmCore::CheckSymbolKind(ZvmObject* object) {
    if (object == nullptr || m_symbols.empty()) return;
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
    // The movie binds the class to another kind of character: it cannot be shown as one.
    if (m_player != nullptr) m_player->SetPlayerAbortStatus(true);
    ClassClosure* invalid = GetPlayerClass(zvmglue::kInvalidZIVErrorClassId);
    ErrorObject* error = ErrorClass::newErrorOf(invalid, getErrorMessage(kInvalidZIVErrorId), kInvalidZIVErrorId);
    throwException(new (gc()) Exception(error->toAtom()));
}
