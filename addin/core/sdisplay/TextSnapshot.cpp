#include "core/sdisplay/TextSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/edittext/RichEdit.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/StaticTextNode.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/StaticTextRecords.h"
#include "platform/PlayerTrace.h"
#include "vm/casemap/CaseMapping.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kFirstVersionWithFieldTexts = 10;
constexpr int32_t kMaxDistanceTwips = 32767;
constexpr int32_t kMaxGlyphOffset = 32766;

int32_t TabIndexOf(const SObject* object) {
    const int32_t own = SObjectAuxiliaryData::Read(object).tabIndex;
    return own != SObjectAuxiliaryData::kNoTabIndex ? own : object->m_tabIndex;
}

char16_t Lower(char16_t c) { return ToLowerCaseUnit(c); }

int32_t TruncateToTwips(double pixels) {
    const double t = std::trunc(pixels * kTwipsPerPixel);
    if (!(t == t)) return 0;  // NaN
    if (t >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (t <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

}  // namespace

bool TextSnapshot::ClipQualifies(const SObject* clip) {
    // Sprites, and the clips a movie or a script makes without a character of their own.
    return clip != nullptr && (clip->m_character == nullptr || clip->m_character->type == SCharacter::kSprite);
}

bool TextSnapshot::TextQualifies(const SObject* text) {
    if (StaticTextNode::IsStaticText(text)) return true;
    if (text->m_character == nullptr || text->m_character->type != SCharacter::kEditText) return false;
    const RichEdit* edit = EditTextObject::Get(text);
    return edit != nullptr && text->GetDwzVersion() >= kFirstVersionWithFieldTexts &&
           (edit->flags() & RichEdit::kWasStatic) != 0;
}

std::unique_ptr<TextSnapshot> TextSnapshot::Create(SObject* clip, bool byName, SObject* root) {
    if (clip == nullptr || !ClipQualifies(clip) || clip->GetDisplayList() == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    auto snapshot = std::unique_ptr<TextSnapshot>(new TextSnapshot);
    snapshot->m_display = clip->GetDisplayList();
    snapshot->m_byName = byName;
    // The steps from the clip up to the root (or the top of the tree), stored top down.
    std::vector<Step> up;
    SObject* top = clip;
    while (top != root && top->m_parent != nullptr) {
        if (static_cast<int32_t>(up.size()) == kMaxPath) {
            ZORVEL_ASSERT_FAILED();
            return nullptr;
        }
        const bool named = byName && top->m_name != nullptr;
        up.push_back(Step{top->m_depth, named ? top->m_name : "", named});
        top = top->m_parent;
    }
    snapshot->m_path.assign(up.rbegin(), up.rend());
    for (SObject* o = top; o->m_parent != nullptr; o = o->m_parent)
        snapshot->m_rootPath.push_back(Step{o->m_depth, "", false});
    std::reverse(snapshot->m_rootPath.begin(), snapshot->m_rootPath.end());
    return Build(clip, byName, std::move(snapshot));
}

std::unique_ptr<TextSnapshot> TextSnapshot::CreateForHeldClip(SObject* clip, bool byName) {
    if (clip == nullptr || !ClipQualifies(clip)) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    auto snapshot = std::unique_ptr<TextSnapshot>(new TextSnapshot);
    snapshot->m_heldClip = clip;
    snapshot->m_byName = byName;
    return Build(clip, byName, std::move(snapshot));
}

bool TextSnapshot::TreeHolds(const DisplayList* display, const SObject* object) {
    if (display == nullptr || object == nullptr) return false;
    struct Walk {
        static bool Find(const SObject* at, const SObject* object, int32_t nesting) {
            if (at == object) return true;
            if (nesting >= DisplayRenderer::kMaxNesting) return false;
            for (const SObject* c = at->m_bottomChild; c != nullptr; c = c->m_above)
                if (Find(c, object, nesting + 1)) return true;
            return false;
        }
    };
    return display->Root() != nullptr && Walk::Find(display->Root(), object, 0);
}

std::unique_ptr<TextSnapshot> TextSnapshot::Build(SObject* clip, bool byName, std::unique_ptr<TextSnapshot> snapshot) {
    struct Found {
        Entry entry;
        std::u16string chars;
    };
    std::vector<Found> found;
    int64_t total = 0;
    for (SObject* child = clip->m_bottomChild; child != nullptr; child = child->m_above) {
        if (!TextQualifies(child)) continue;
        Found f;
        if (StaticTextNode::IsStaticText(child)) {
            const int32_t count = StaticTextNode::CharCount(child);
            if (!StaticTextNode::GetText(child, 0, count - 1, u"", &f.chars)) return nullptr;
        } else {
            const RichEdit* edit = EditTextObject::Get(child);
            f.chars = edit->GetTextUTF16(0, edit->textLength());
        }
        total += static_cast<int64_t>(f.chars.size());
        // A count the characters' total could not hold is refused.
        if (total > std::numeric_limits<int32_t>::max()) return nullptr;
        f.entry.chars = static_cast<int32_t>(f.chars.size());
        f.entry.depth = child->m_depth;
        f.entry.tabIndex = TabIndexOf(child);
        f.entry.named = byName && child->m_name != nullptr;
        if (f.entry.named) f.entry.name = child->m_name;
        found.push_back(std::move(f));
    }
    // Tab order, for the entries and the text alike (an index must name the same character in
    // both); texts of one tab index keep their order on the timeline.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.entry.tabIndex < b.entry.tabIndex; });
    for (Found& f : found) {
        snapshot->m_text += f.chars;
        snapshot->m_charCount += f.entry.chars;
        snapshot->m_entries.push_back(std::move(f.entry));
    }
    for (size_t i = 0; i < snapshot->m_entries.size(); ++i) {
        if (SObject* text = snapshot->FindTextObject(clip, i)) StaticTextNode::ClearSelection(text);
    }
    return snapshot;
}

void TextSnapshot::Destroy(bool tearingDown) {
    if (!tearingDown) {
        if (SObject* clip = FindClip()) {
            for (size_t i = 0; i < m_entries.size(); ++i) {
                if (SObject* text = FindTextObject(clip, i)) StaticTextNode::ClearSelection(text);
            }
        }
    }
    m_entries.clear();
    m_path.clear();
    m_rootPath.clear();
    m_heldClip = nullptr;
    m_text.clear();
    m_charCount = 0;
}

SObject* TextSnapshot::FindStep(SObject* parent, const Step& step, bool byName) {
    for (SObject* child = parent->m_bottomChild; child != nullptr; child = child->m_above) {
        if (byName && step.named ? child->m_name != nullptr && step.name == child->m_name
                                 : child->m_depth == step.depth)
            return child;
    }
    return nullptr;
}

SObject* TextSnapshot::FindClip() const {
    if (m_heldClip != nullptr) return ClipQualifies(m_heldClip) ? m_heldClip : nullptr;
    if (m_display == nullptr) return nullptr;
    SObject* at = m_display->Root();
    for (const Step& step : m_rootPath) {
        if (at == nullptr) return nullptr;
        at = FindStep(at, step, false);
    }
    for (const Step& step : m_path) {
        if (at == nullptr) return nullptr;
        at = FindStep(at, step, m_byName);
    }
    return at != nullptr && ClipQualifies(at) ? at : nullptr;
}

SObject* TextSnapshot::FindTextObject(SObject* clip, size_t entry) const {
    if (clip == nullptr || entry >= m_entries.size()) return nullptr;
    const Entry& e = m_entries[entry];
    for (SObject* child = clip->m_bottomChild; child != nullptr; child = child->m_above) {
        if (e.named) {
            if (child->m_name != nullptr && e.name == child->m_name) return child;
        } else if (child->m_depth == e.depth && (m_byName || StaticTextNode::IsStaticText(child))) {
            return child;
        }
    }
    return nullptr;
}

template <typename Visit>
void TextSnapshot::WalkRange(int32_t first, int32_t last, Visit visit) const {
    SObject* clip = FindClip();
    if (clip == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (m_entries.empty() || m_charCount <= 0) return;
    last = std::min(std::max(std::max(last, first), 0), m_charCount - 1);
    first = std::min(std::max(first, 0), m_charCount - 1);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const int32_t c = m_entries[i].chars;
        if (first < c) {
            const int32_t partLast = std::min(c - 1, last);
            SObject* text = FindTextObject(clip, i);
            if (text == nullptr) {
                ZORVEL_ASSERT_FAILED();
            } else if (!visit(text, i, first, partLast)) {
                return;
            }
            if (partLast == last) return;
            first = partLast + 1;
        }
        first -= c;
        last -= c;
    }
}

int32_t TextSnapshot::FindText(int32_t start, const std::u16string& text, bool caseSensitive) const {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size(), std::numeric_limits<int32_t>::max()));
    const int32_t total = static_cast<int32_t>(m_text.size());
    if (start >= total || start < 0 || n < 1 || total < 1) return kNotFound;
    for (int32_t at = start; at + n <= total; ++at) {
        bool match = true;
        for (int32_t k = 0; k < n && match; ++k) {
            const char16_t a = m_text[static_cast<size_t>(at + k)], b = text[static_cast<size_t>(k)];
            match = caseSensitive ? a == b : Lower(a) == Lower(b);
        }
        if (match) return at;
    }
    return kNotFound;
}

bool TextSnapshot::GetSelected(int32_t first, int32_t last) const {
    bool selected = false;
    WalkRange(first, last, [&](SObject* text, size_t, int32_t from, int32_t to) {
        const StaticTextSelection* record = StaticTextNode::Selection(text);
        if (record == nullptr) return true;
        for (int32_t i = from; i <= to && i < record->count; ++i) {
            if (record->selected[static_cast<size_t>(i)] != 0) {
                selected = true;
                return false;
            }
        }
        return true;
    });
    return selected;
}

void TextSnapshot::SetSelected(int32_t first, int32_t last, bool select) {
    WalkRange(first, last, [&](SObject* text, size_t entry, int32_t from, int32_t to) {
        StaticTextNode::SetSelection(text, m_entries[entry].chars, from, to, select);
        return true;
    });
}

std::u16string TextSnapshot::GetText(int32_t first, int32_t last, bool withLineEndings) const {
    std::u16string out;
    if (!withLineEndings) {
        if (m_charCount <= 0) return out;
        last = std::min(std::max(std::max(last, first), 0), m_charCount - 1);
        first = std::min(std::max(first, 0), m_charCount - 1);
        return m_text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
    }
    const SObject* previous = nullptr;
    WalkRange(first, last, [&](SObject* text, size_t, int32_t from, int32_t to) {
        std::u16string part;
        if (StaticTextNode::IsStaticText(text)) {
            StaticTextNode::GetText(text, from, to, u"\n", &part);
        } else if (const RichEdit* edit = EditTextObject::Get(text)) {
            part = edit->GetTextUTF16(from, to + 1);
        }
        if (previous != nullptr && previous != text) out.push_back(u'\n');
        previous = text;
        out += part;
        return true;
    });
    return out;
}

std::u16string TextSnapshot::GetSelectedText(bool withLineEndings) const {
    std::u16string out;
    SObject* clip = FindClip();
    if (clip == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return out;
    }
    const SObject* previous = nullptr;
    int32_t offset = 0;
    for (size_t i = 0; i < m_entries.size(); offset += m_entries[i].chars, ++i) {
        SObject* text = FindTextObject(clip, i);
        const StaticTextSelection* record = text != nullptr ? StaticTextNode::Selection(text) : nullptr;
        if (record == nullptr) continue;
        for (int32_t k = 0; k < m_entries[i].chars && k < record->count; ++k) {
            if (record->selected[static_cast<size_t>(k)] == 0) continue;
            if (!withLineEndings) {
                out.push_back(m_text[static_cast<size_t>(offset + k)]);
                continue;
            }
            std::u16string one;
            StaticTextNode::GetText(text, k, k, u"", &one);
            if (previous != nullptr && previous != text) out.push_back(u'\n');
            previous = text;
            out += one;
        }
    }
    return out;
}

int32_t TextSnapshot::HitTestTextNearPos(double x, double y, double maxDistance) const {
    SObject* clip = FindClip();
    if (clip == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return kNotFound;
    }
    const int32_t px = TruncateToTwips(x), py = TruncateToTwips(y);
    const int64_t reach =
        std::min<int64_t>(std::llabs(static_cast<long long>(TruncateToTwips(maxDistance))), kMaxDistanceTwips);
    const int64_t limit = reach * reach;
    int64_t best = std::numeric_limits<int32_t>::max();
    int32_t bestIndex = kNotFound;
    int32_t offset = 0;
    for (size_t i = 0; i < m_entries.size(); offset += m_entries[i].chars, ++i) {
        SObject* text = FindTextObject(clip, i);
        if (text == nullptr || !StaticTextNode::IsStaticText(text)) continue;
        int32_t hit = kNotFound;
        StaticTextNode::VisitGlyphs(text, [&](const StaticTextNode::Glyph& g) {
            if (SRECT::IsEmpty(g.bounds)) return true;
            const GeomMatrix toClip = ThenMatrix(g.matrix, text->m_matrix);
            SPOINT centre;
            GeomMatrix::TransformPoint(
                toClip, SPOINT{(g.bounds.xmin + g.bounds.xmax) / 2, (g.bounds.ymin + g.bounds.ymax) / 2}, &centre);
            const int64_t dx = int64_t{px} - centre.x, dy = int64_t{py} - centre.y;
            if (limit != 0 && std::llabs(dx) <= kMaxGlyphOffset && std::llabs(dy) <= kMaxGlyphOffset &&
                dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                bestIndex = offset + g.index;
            }
            GeomMatrix inverse;
            if (!GeomMatrix::Invert(toClip, &inverse, nullptr)) return true;
            SPOINT local;
            GeomMatrix::TransformPoint(inverse, SPOINT{px, py}, &local);
            if (local.x >= g.bounds.xmin && local.x <= g.bounds.xmax && local.y >= g.bounds.ymin &&
                local.y <= g.bounds.ymax) {
                hit = offset + g.index;
                return false;
            }
            return true;
        });
        if (hit != kNotFound) return hit;
    }
    return limit != 0 && best <= limit && bestIndex != kNotFound ? bestIndex : kNotFound;
}

void TextSnapshot::SetSelectColor(uint32_t argb) {
    SObject* clip = FindClip();
    if (clip == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        SObject* text = FindTextObject(clip, i);
        if (text == nullptr) continue;
        if (!StaticTextNode::EnsureSelection(text, m_entries[i].chars)) {
            ZORVEL_ASSERT_FAILED();
            continue;
        }
        StaticTextNode::Selection(text)->color = argb;
        StaticTextNode::Redraw(text);
    }
}

bool TextSnapshot::GetTextRunInfo(int32_t first, int32_t last, std::vector<GlyphRun>* out) const {
    out->clear();
    bool ok = true;
    std::vector<int32_t> offsets(m_entries.size(), 0);
    for (size_t i = 1; i < m_entries.size(); ++i) offsets[i] = offsets[i - 1] + m_entries[i - 1].chars;
    WalkRange(first, last, [&](SObject* text, size_t entry, int32_t from, int32_t to) {
        if (!StaticTextNode::IsStaticText(text) || text->m_character->player == nullptr) {
            ok = false;
            return false;
        }
        const StaticTextSelection* record = StaticTextNode::Selection(text);
        StaticTextNode::VisitGlyphs(text, [&](const StaticTextNode::Glyph& g) {
            if (g.index < from) return true;
            if (g.index > to) return false;
            if (g.font == nullptr) {
                ok = false;
                return false;
            }
            GlyphRun run;
            run.index = offsets[entry] + g.index;
            run.selected =
                record != nullptr && g.index < record->count && record->selected[static_cast<size_t>(g.index)];
            run.font = g.font->fontName;
            run.argb = g.argb;
            run.height = g.height / static_cast<double>(kTwipsPerPixel);
            run.matrix = ThenMatrix(g.matrix, text->m_matrix);
            // The advance box from the pen, the em's height above the baseline to the baseline.
            const SPOINT box[4] = {
                {g.x, g.y - g.height}, {g.x + g.advance, g.y - g.height}, {g.x + g.advance, g.y}, {g.x, g.y}};
            const GeomMatrix recordsToClip = ThenMatrix(text->m_character->text->matrix, text->m_matrix);
            for (int k = 0; k < 4; ++k) {
                SPOINT p;
                GeomMatrix::TransformPoint(recordsToClip, box[k], &p);
                run.corners[2 * k] = p.x / static_cast<double>(kTwipsPerPixel);
                run.corners[2 * k + 1] = p.y / static_cast<double>(kTwipsPerPixel);
            }
            out->push_back(std::move(run));
            return true;
        });
        return ok;
    });
    if (!ok) out->clear();
    return ok;
}
