#include "core/sdisplay/ButtonRecordObjects.h"

#include <vector>

#include "core/sdisplay/ObjectEdges.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"

namespace {

struct Record {
    const SCharacter* shape;
    GeomMatrix matrix;
    ButtonRecordFields fields;
};

}  // namespace

namespace ButtonRecordObjects {

SObject* Of(SObject* button) {
    const SCharacter* ch = button->m_character;
    // A button whose states are display objects shows them instead of its records.
    if (ch == nullptr || ch->type != SCharacter::kButton || button->m_bottomChild != nullptr ||
        button->m_buttonState != 0)
        return nullptr;
    if (button->m_recordObjectsMade != 0) return button->m_recordObjects;
    button->m_recordObjectsMade = 1;
    std::vector<Record> records;
    bool effects = false;
    const bool wellFormed = ForEachButtonRecordWithFields(
        ch, ShownButtonRecords(button),
        [&](const SCharacter* shape, const GeomMatrix& m, const ButtonRecordFields& fields) {
            records.push_back({shape, m, fields});
            effects = effects || fields.HasEffects();
        });
    // Records that do not read whole keep the button's usual drawing.
    if (!wellFormed || !effects) return nullptr;
    SObject** tail = &button->m_recordObjects;
    for (const Record& r : records) {
        auto* object = new SObject(button->GetCorePlayer(), button->GetDisplayList());
        object->m_parent = button;
        object->m_character = const_cast<SCharacter*>(r.shape);
        object->m_depth = r.fields.depth;
        object->m_matrix = r.matrix;
        object->m_cxform = r.fields.cxform;
        object->m_blendMode = r.fields.blendMode;
        *tail = object;
        tail = &object->m_above;
        if (r.fields.filterList != nullptr && DisplayList::s_hooks.placementSurface != nullptr) {
            PlaceObject filters;
            filters.flags = uint32_t{kPlaceHasFilterList} << PlaceObject::kPlaceSecondFlags;
            filters.filterList = r.fields.filterList;
            filters.filterListLength = r.fields.filterListLength;
            DisplayList::s_hooks.placementSurface(object, filters);
        }
    }
    // New objects have no device bounds yet: the next bounds pass dirties where they draw.
    return button->m_recordObjects;
}

}  // namespace ButtonRecordObjects
