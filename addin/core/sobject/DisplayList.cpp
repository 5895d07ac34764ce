#include "core/sobject/DisplayList.h"

#include <cstring>

#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SCharacter.h"

DisplayList::DisplayList(CorePlayer* player) : m_player(player), m_root(new SObject(player, this)) {
    m_stageMatrix.a = 0x10000;
    m_stageMatrix.d = 0x10000;
}

DisplayList::~DisplayList() {
    SObject* root = m_root;
    m_root = nullptr;
    delete root;
}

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
        InvalidateRect(gone->m_devBounds);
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
        InvalidateRect(child->m_devBounds);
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

void DisplayList::SetStageMatrix(const GeomMatrix& matrix) {
    if (matrix == m_stageMatrix) return;
    m_stageMatrix = matrix;
    InvalidateStage();
    ClearHitCache();
}

int32_t DisplayList::GetAntialiasFactor(const DisplayList* list, CorePlayer* /*player*/) {
    return list != nullptr ? list->m_antialiasFactor : 4;
}

void DisplayList::InvalidateRect(const SRECT& rect) {
    if (SRECT::IsEmpty(rect)) return;
    SRECT::AddPoint(&m_dirty, {rect.xmin, rect.ymin});
    SRECT::AddPoint(&m_dirty, {rect.xmax, rect.ymax});
}

void DisplayList::InvalidateStage() { SRECT::SetUnbounded(&m_dirty); }

void DisplayList::ForgetObject(const SObject* object) {
    if (m_hitObject == object) ClearHitCache();
}

namespace {
// The topmost visible object of the subtree under the point, children above their parent's own
// content and masks never hit.
SObject* FindAt(SObject* object, const SPOINT& p) {
    if (!(object->m_flags & SObject::kVisible) || (object->m_flags & SObject::kIsMask)) return nullptr;
    SObject* hit = nullptr;
    for (SObject* child = object->m_bottomChild; child != nullptr; child = child->m_above) {
        if (child->m_clipDepth != 0) continue;  // clip layers mask, they are not hit
        if (SObject* found = FindAt(child, p)) hit = found;
    }
    if (hit != nullptr) return hit;
    return object->HitTestShape(p) ? object : nullptr;
}
}  // namespace

SObject* DisplayList::FindObjectAtPoint(const SPOINT& devicePoint) const {
    SObject* hit = nullptr;
    for (SObject* child = m_root->m_bottomChild; child != nullptr; child = child->m_above) {
        if (child->m_clipDepth != 0) continue;
        if (SObject* found = FindAt(child, devicePoint)) hit = found;
    }
    return hit;
}

SObject* DisplayList::HitTestPoint(const SPOINT& point, uint8_t flags) {
    if (m_hitValid && m_hitPoint == point && m_hitFlags == flags) return m_hitObject;
    SObject* hit = nullptr;
    const SRECT& s = m_stageRect;
    if (!SRECT::IsEmpty(s) && point.x >= s.xmin && point.x < s.xmax && point.y >= s.ymin && point.y < s.ymax) {
        SPOINT device;
        GeomMatrix::TransformPoint(m_stageMatrix, point, &device);
        hit = FindObjectAtPoint(device);
    }
    m_hitValid = true;
    m_hitPoint = point;
    m_hitFlags = flags;
    m_hitObject = hit;
    return hit;
}
