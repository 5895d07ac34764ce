#include "core/sobject/DisplayList.h"

#include <cstring>

#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SCharacter.h"

DisplayList::DisplayList(CorePlayer* player) : m_player(player), m_root(new SObject(player, this)) {}

DisplayList::~DisplayList() { delete m_root; }

void DisplayList::Insert(SObject* parent, SObject* child) {
    SObject** link = &parent->m_bottomChild;
    while (*link != nullptr && (*link)->m_depth < child->m_depth) link = &(*link)->m_above;
    child->m_above = *link;
    *link = child;
    child->m_parent = parent;
}

void DisplayList::Apply(SObject* object, const PlaceObject& p) {
    if (p.flags & kPlaceHasCharacter) {
        object->m_character = p.character;
        object->m_type = p.character->type;
    }
    if (p.flags & kPlaceHasMatrix) object->m_matrix = p.matrix;
    if (p.flags & kPlaceHasColorTransform) object->m_cxform = p.cxform;
    if (p.flags & kPlaceHasRatio) object->m_ratio = p.ratio;
    if (p.flags & kPlaceHasClipDepth) object->m_clipDepth = p.clipDepth;
    if ((p.flags & kPlaceHasName) && p.name != nullptr) {
        delete[] object->m_name;
        size_t n = std::strlen(p.name) + 1;
        object->m_name = new char[n];
        std::memcpy(object->m_name, p.name, n);
    }
    object->Modify(SObject::kChangedDrawing);
}

SObject* DisplayList::PlaceObjectAt(const PlaceObject& p) {
    SObject* parent = p.parent != nullptr ? p.parent : m_root;
    bool hasCharacter = (p.flags & kPlaceHasCharacter) && p.character != nullptr;
    PlaceObject given = p;
    if (!hasCharacter) given.flags &= ~static_cast<uint32_t>(kPlaceHasCharacter);
    SObject* existing = parent->FindChild(p.depth);
    if (p.flags & kPlaceMove) {
        if (existing == nullptr) return nullptr;
        Apply(existing, given);
        return existing;
    }
    if (existing != nullptr || !hasCharacter) return nullptr;
    SObject* object = new SObject(m_player, this);
    object->m_depth = p.depth;
    Insert(parent, object);
    Apply(object, given);
    return object;
}

bool DisplayList::RemoveObject(SObject* parent, int32_t depth) {
    if (parent == nullptr) parent = m_root;
    for (SObject** link = &parent->m_bottomChild; *link != nullptr; link = &(*link)->m_above) {
        if ((*link)->m_depth != depth) continue;
        SObject* gone = *link;
        *link = gone->m_above;
        gone->m_above = nullptr;
        delete gone;
        parent->Modify(SObject::kChangedDrawing);
        return true;
    }
    return false;
}

void DisplayList::ClearChildren(SObject* parent) {
    if (parent == nullptr) parent = m_root;
    SObject* child = parent->m_bottomChild;
    parent->m_bottomChild = nullptr;
    while (child != nullptr) {
        SObject* above = child->m_above;
        child->m_above = nullptr;
        delete child;
        child = above;
    }
    parent->Modify(SObject::kChangedDrawing);
}

int32_t DisplayList::CountChildren(const SObject* parent) const {
    int32_t n = 0;
    for (const SObject* child = (parent != nullptr ? parent : m_root)->m_bottomChild; child != nullptr;
         child = child->m_above)
        ++n;
    return n;
}
