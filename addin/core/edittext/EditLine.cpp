#include "core/edittext/EditLine.h"

#include <algorithm>
#include <cstring>

#include "core/edittext/RichEdit.h"

void ParaFormat::SetTabStops(const char* list) {
    tabStops.clear();
    if (list == nullptr || *list == 0) return;
    uint32_t value = 0;
    for (const char* p = list;; ++p) {
        if (*p == ',' || *p == 0) {
            tabStops.push_back(value);
            value = 0;
            if (*p == 0) break;
        } else if (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
        }
    }
}

void ParaFormat::ResetImageIndents() {
    leftImageIndents.assign(1, 0);
    rightImageIndents.assign(1, 0);
}

bool ParaFormat::HasImageIndents() const {
    for (size_t i = 0; i < leftImageIndents.size(); ++i)
        if (leftImageIndents[i] != 0 || rightImageIndents[i] != 0) return true;
    return false;
}

void EditLine::Changed(int64_t delta) {
    if (m_owner != nullptr) m_owner->AddTextLength(delta);
    metricsValid = false;
}

void EditLine::InsertChars(int position, const CharRecord* records, int n, bool overtype) {
    if (n <= 0) return;
    position = std::clamp(position, 0, count());
    int replaced = 0;
    if (overtype && position < count() && !IsParagraphChar(chars[position].code)) {
        // Count inserted characters, a pair as one, and replace as many existing ones.
        int characters = 0;
        for (int i = 0; i < n; ++i)
            if (!(IsLowSurrogate(records[i].code) && i > 0 && IsHighSurrogate(records[i - 1].code))) ++characters;
        int p = position;
        while (characters > 0 && p < count() && !IsParagraphChar(chars[p].code)) {
            p += IsHighSurrogate(chars[p].code) && p + 1 < count() && IsLowSurrogate(chars[p + 1].code) ? 2 : 1;
            --characters;
        }
        replaced = p - position;
    }
    // The vector grows geometrically: appending to a long line stays linear.
    chars.erase(chars.begin() + position, chars.begin() + position + replaced);
    chars.insert(chars.begin() + position, records, records + n);
    Changed(n - replaced);
}

void EditLine::RemoveChars(int position, int n) {
    if (position < 0 || position >= count() || n <= 0) return;
    n = std::min(n, count() - position);
    size_t oldCount = chars.size();
    chars.erase(chars.begin() + position, chars.begin() + position + n);
    if (chars.size() + 64 < oldCount / 2) chars.shrink_to_fit();
    Changed(-n);
}
