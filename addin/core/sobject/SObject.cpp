#include "core/sobject/SObject.h"

#include "core/splay/SCharacter.h"
#include "core/splay/ScriptPlayer.h"

SObject::SObject(CorePlayer* player, DisplayList* display) : m_player(player), m_display(display) {
    m_matrix.a = 0x10000;
    m_matrix.d = 0x10000;
}

SObject::~SObject() {
    SObject* child = m_bottomChild;
    while (child != nullptr) {
        SObject* above = child->m_above;
        delete child;
        child = above;
    }
    delete[] m_name;
}

void SObject::Modify(uint32_t flags) {
    m_changes |= flags;
    for (SObject* up = m_parent; up != nullptr && !(up->m_changes & kChangedBelow); up = up->m_parent)
        up->m_changes |= kChangedBelow;
}

int32_t SObject::GetDwzVersion() const {
    if (m_character == nullptr || m_character->player == nullptr) return kVersionWithoutMovie;
    return m_character->player->GetDwzVersion();
}

SObject* SObject::FindChild(int32_t depth) const {
    for (SObject* child = m_bottomChild; child != nullptr && child->m_depth <= depth; child = child->m_above) {
        if (child->m_depth == depth) return child;
    }
    return nullptr;
}

namespace {
void Union(SRECT* into, const SRECT& r) {
    if (SRECT::IsEmpty(r)) return;
    if (SRECT::IsEmpty(*into)) {
        *into = r;
        return;
    }
    SRECT::AddPoint(into, SPOINT{r.xmin, r.ymin});
    SRECT::AddPoint(into, SPOINT{r.xmax, r.ymax});
}
}  // namespace

void SObject::CalcBounds(SRECT* out, bool local) const {
    SRECT own;
    if (m_character != nullptr) own = m_character->bounds;
    for (SObject* child = m_bottomChild; child != nullptr; child = child->m_above) {
        SRECT childBounds;
        child->CalcBounds(&childBounds, false);
        Union(&own, childBounds);
    }
    if (local || SRECT::IsEmpty(own)) {
        *out = own;
        return;
    }
    GeomMatrix::TransformRect(m_matrix, own, out);
}
