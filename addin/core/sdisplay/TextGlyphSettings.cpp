#include "core/sdisplay/TextGlyphSettings.h"

#include <algorithm>
#include <memory>

#include "core/saffron/SaffronMovieSettings.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"

namespace {

// The settings are the character's: the id they were made for tells whether they still are.
int32_t SettingsIdOf(const SObject* object) {
    return object->m_character != nullptr ? static_cast<uint16_t>(object->m_character->id) : 0;
}

std::unique_ptr<ObjectGlyphRenderer> MakeGlyphRenderer(const SObject* object) {
    auto made = std::make_unique<TextObjectGlyphRenderer>();
    const SCharacter* character = object->m_character;
    const int32_t id = SettingsIdOf(object);
    if (character != nullptr && character->type == SCharacter::kTextLine) {
        made->settings.settingsId = id;
    } else {
        // The movie's settings record for the character, else normal anti-aliasing.
        const uint8_t* body = character != nullptr ? character->textSettings : nullptr;
        const size_t length = body != nullptr ? static_cast<size_t>(std::max(character->textSettingsLength, 0)) : 0;
        made->settings = TextLineGlyphRenderer::Create(body, length, id);
    }
    return made;
}

}  // namespace

TextLineGlyphRenderer* GlyphSettingsOf(SObject* object) {
    auto* record =
        static_cast<TextObjectGlyphRenderer*>(SObjectAuxiliaryData::GetGlyphRenderer(object, MakeGlyphRenderer));
    // A placement that gave the object another character: the new character's settings replace
    // the old ones.
    if (record != nullptr && record->settings.settingsId != SettingsIdOf(object)) {
        SObjectAuxiliaryData::SetGlyphRenderer(object, MakeGlyphRenderer(object));
        record = static_cast<TextObjectGlyphRenderer*>(SObjectAuxiliaryData::GetGlyphRenderer(object));
    }
    return record != nullptr ? &record->settings : nullptr;
}

const TextLineGlyphRenderer* FindGlyphSettings(const SObject* object) {
    const auto* record =
        dynamic_cast<const TextObjectGlyphRenderer*>(SObjectAuxiliaryData::Read(object).glyphRenderer.get());
    // Settings made for a character the object no longer shows are not its own.
    return record != nullptr && record->settings.settingsId == SettingsIdOf(object) ? &record->settings : nullptr;
}

const ScriptPlayer* TextObjectMovie(const SObject* object) {
    for (const SObject* o = object; o != nullptr; o = o->m_parent) {
        if (o->m_character != nullptr && o->m_character->player != nullptr) return o->m_character->player;
        if (o->m_thread != nullptr && o->m_thread->GetScriptPlayer() != nullptr) return o->m_thread->GetScriptPlayer();
    }
    return nullptr;
}

int32_t ReportedAntiAliasType(const SObject* object, const TextLineGlyphRenderer& settings, int movieVersion) {
    return settings.GetAntiAliasType(MovieAntiAliasOverride(TextObjectMovie(object)), movieVersion);
}
