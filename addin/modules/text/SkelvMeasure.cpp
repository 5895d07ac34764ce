#include "modules/text/SkelvMeasure.h"

#include "modules/text/SkelvFixed.h"

namespace {

// clang-format off
constexpr int32_t kMeasureAlloc = 0x00654601, kCopyNode = 0x00934601, kSplitNode = 0x00FE4601;
constexpr int32_t kAppendNode = 0x01224601, kGapNode = 0x012B4601;
// clang-format on
constexpr int32_t kNone = 0x7FFFFFFF;

SkelvMeasureSegment* node(SkelvMeasure* m, int32_t span, int32_t amount, int32_t code) {
    auto* n = static_cast<SkelvMeasureSegment*>(m->host->Allocate(m->host, sizeof(SkelvMeasureSegment)));
    if (!n) {
        SkelvError_Set(&m->error, code);
        return nullptr;
    }
    *n = {span, amount, nullptr};
    return n;
}

void freeList(SkelvHostOps* host, SkelvMeasureSegment* n) {
    while (n) {
        SkelvMeasureSegment* next = n->next;
        host->Free(host, n);
        n = next;
    }
}

// Adds g over the stage positions [b, c) to the list.
void addSpan(SkelvMeasure* m, SkelvMeasureSegment** list, int32_t b, int32_t c, int32_t g) {
    int32_t pos = 0;
    SkelvMeasureSegment** link = list;
    while (b < c) {
        SkelvMeasureSegment* n = *link;
        if (!n) {
            SkelvMeasureSegment* added = node(m, c - b, g, kAppendNode);
            if (!added) return;
            if (b > pos) {
                SkelvMeasureSegment* gap = node(m, b - pos, 0, kGapNode);
                if (!gap) {
                    m->host->Free(m->host, added);
                    return;
                }
                gap->next = added;
                *link = gap;
            } else {
                *link = added;
            }
            return;
        }
        int32_t nodeEnd = pos + n->span;
        if (b >= nodeEnd) {
            pos = nodeEnd;
            link = &n->next;
            continue;
        }
        if (pos < b) {
            SkelvMeasureSegment* second = node(m, nodeEnd - b, 0, kSplitNode);
            if (!second) {
                // The amount stays with the unsplit node.
                n->amount += g;
                return;
            }
            int32_t firstAmount = SkelvFixed_MulDiv11(n->amount, b - pos, n->span);
            second->amount = n->amount - firstAmount;
            second->next = n->next;
            n->amount = firstAmount;
            n->span = b - pos;
            n->next = second;
            pos = b;
            link = &n->next;
            continue;
        }
        if (c == nodeEnd) {
            n->amount += g;
            return;
        }
        if (c < nodeEnd) {
            SkelvMeasureSegment* second = node(m, nodeEnd - c, 0, kSplitNode);
            if (!second) {
                n->amount += g;
                return;
            }
            int32_t firstAmount = SkelvFixed_MulDiv11(n->amount, c - pos, n->span);
            second->amount = n->amount - firstAmount;
            second->next = n->next;
            n->amount = firstAmount + g;
            n->span = c - pos;
            n->next = second;
            return;
        }
        int32_t h = SkelvFixed_MulDiv11(g, n->span, c - b);
        n->amount += h;
        g -= h;
        b = nodeEnd;
        pos = nodeEnd;
        link = &n->next;
    }
}

SkelvMeasureSegment* copyList(SkelvMeasure* source, const SkelvMeasureSegment* from) {
    SkelvMeasureSegment* head = nullptr;
    SkelvMeasureSegment** link = &head;
    for (; from; from = from->next) {
        SkelvMeasureSegment* n = node(source, from->span, from->amount, kCopyNode);
        if (!n) break;
        *link = n;
        link = &n->next;
    }
    return head;
}

// Makes `*target` equal to `from`, reusing its nodes.
void assignList(SkelvMeasure* m, SkelvMeasureSegment** target, const SkelvMeasureSegment* from) {
    SkelvMeasureSegment** link = target;
    for (; from; from = from->next) {
        if (!*link) {
            *link = node(m, 0, 0, kCopyNode);
            if (!*link) return;
        }
        (*link)->span = from->span;
        (*link)->amount = from->amount;
        link = &(*link)->next;
    }
    freeList(m->host, *link);
    *link = nullptr;
}

int32_t distribute(SkelvMeasure* m, int32_t target, SkelvMeasureResult* r, bool alternate) {
    *r = {m->host, 0, kNone, 0, 0, m->remainderWeight};
    if (target == m->width) return target;
    bool shrinking = target < m->width;
    int32_t need = shrinking ? m->width - target : target - m->width;
    int32_t position = 0;
    for (const SkelvMeasureSegment* n = shrinking ? m->shrink : m->stretch; n; n = n->next) {
        int32_t stage = ((position < 0 ? -position : position) + 1024) / 2048;
        if (alternate && (stage & 1)) {
            position += shrinking ? -n->span : n->span;
            r->adjustment = position;
            continue;
        }
        if (need < n->amount) {
            int32_t part = n->amount ? SkelvFixed_MulDiv11(n->span, need, n->amount) : 0;
            r->adjustment = shrinking ? position - part : position + part;
            return target;
        }
        position += shrinking ? -n->span : n->span;
        r->adjustment = position;
        need -= n->amount;
    }
    if (shrinking) return target + need;
    if (m->remainderStage == kNone || m->remainderWeight == 0) return target - need;
    r->level = m->remainderStage;
    r->remainderRatio = SkelvFixed_Div11(need, m->remainderWeight);
    r->remainderNeed = need;
    return target;
}

bool alternateStages(SkelvMeasure* m) { return m->host && SkelvHostOps_GetOption(m->host, 0) == 1; }

}  // namespace

SkelvMeasure* SkelvMeasure_Create(SkelvHostOps* host, SkelvError* errorSlot) {
    auto* m = static_cast<SkelvMeasure*>(SkelvAlloc(host, errorSlot, sizeof(SkelvMeasure), kMeasureAlloc));
    if (!m) return nullptr;
    *m = {host, 0, 0, nullptr, nullptr, kNone, 0};
    return m;
}

void SkelvMeasure_Destroy(SkelvMeasure* m) {
    if (!m) return;
    freeList(m->host, m->stretch);
    freeList(m->host, m->shrink);
    m->host->Free(m->host, m);
}

SkelvMeasure* SkelvMeasure_Copy(SkelvMeasure* m) {
    if (!m) return nullptr;
    auto* copy = static_cast<SkelvMeasure*>(m->host->Allocate(m->host, sizeof(SkelvMeasure)));
    if (!copy) {
        SkelvError_Set(&m->error, kMeasureAlloc);
        return nullptr;
    }
    *copy = *m;
    copy->error = 0;
    copy->stretch = copyList(m, m->stretch);
    copy->shrink = copyList(m, m->shrink);
    return copy;
}

SkelvMeasure* SkelvMeasure_Assign(SkelvMeasure* target, SkelvMeasure* source) {
    if (!source) return target;
    if (!target) return SkelvMeasure_Copy(source);
    if (target == source) return target;
    target->width = source->width;
    target->remainderStage = source->remainderStage;
    target->remainderWeight = source->remainderWeight;
    assignList(target, &target->stretch, source->stretch);
    assignList(target, &target->shrink, source->shrink);
    return target;
}

void SkelvMeasure_Clear(SkelvMeasure* m) {
    if (!m) return;
    freeList(m->host, m->stretch);
    freeList(m->host, m->shrink);
    m->stretch = m->shrink = nullptr;
    m->remainderStage = kNone;
    m->remainderWeight = 0;
}

// Widths saturate: a line of hostile advances must not wrap around to a short one.
static int32_t addSaturated(int32_t a, int32_t b) {
    int64_t sum = int64_t(a) + b;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}

void SkelvMeasure_AddWidth(SkelvMeasure* m, int32_t width) {
    if (m) m->width = addSaturated(m->width, width);
}
int32_t SkelvMeasure_GetWidth(const SkelvMeasure* m) { return m ? m->width : 0; }
int32_t SkelvMeasure_GetRemainderStage(const SkelvMeasure* m) { return m ? m->remainderStage : kNone; }

void SkelvMeasure_AddRule(SkelvMeasure* m, const SkelvSpacingRule* rule, int32_t scale) {
    if (!m || !rule) return;
    m->width = addSaturated(m->width, SkelvFixed_Mul11(scale, rule->optimum));
    if (rule->remainderStage != -1) {
        if (rule->remainderStage < m->remainderStage) {
            m->remainderStage = rule->remainderStage;
            m->remainderWeight = 0;
        }
        if (rule->remainderStage == m->remainderStage) m->remainderWeight += scale;
    }
    // Stages outside 0..1000000 would leave the positions' range; such rules add no span.
    auto stageOk = [](int32_t s) { return s >= 0 && s < (1 << 20); };
    if (rule->maximum != rule->optimum && stageOk(rule->stretchStage))
        addSpan(m, &m->stretch, rule->stretchStage * 2048, rule->stretchStage * 2048 + 2048,
                SkelvFixed_Mul11(scale, rule->maximum - rule->optimum));
    if (rule->minimum != rule->optimum && stageOk(rule->shrinkStage))
        addSpan(m, &m->shrink, rule->shrinkStage * 2048, rule->shrinkStage * 2048 + 2048,
                SkelvFixed_Mul11(scale, rule->optimum - rule->minimum));
}

int32_t SkelvMeasure_Distribute(SkelvMeasure* m, int32_t target, SkelvMeasureResult* result) {
    SkelvMeasureResult local;
    return distribute(m, target, result ? result : &local, false);
}

int32_t SkelvMeasure_Fits(SkelvMeasure* m, int32_t target) {
    SkelvMeasureResult r;
    return target >= distribute(m, target, &r, alternateStages(m)) ? 1 : 0;
}

void SkelvMeasure_GetAdjustment(SkelvMeasure* m, int32_t target, int32_t* stage, int32_t* amount) {
    SkelvMeasureResult r;
    int32_t reached = distribute(m, target, &r, alternateStages(m));
    if (reached == target) {
        if (r.level != kNone) {
            *stage = r.level + 1;
            *amount = r.remainderRatio;
        } else {
            *stage = 0;
            *amount = r.adjustment < 0 ? -r.adjustment : r.adjustment;
        }
    } else {
        *stage = kNone;
        *amount = reached < target ? target - reached : kNone;
    }
}

int32_t SkelvMeasure_EvaluateRule(const SkelvMeasureResult* result, const SkelvSpacingRule* rule, int32_t scale,
                                  int32_t useOptimum) {
    if (!rule || !result) return 0;
    if (useOptimum) return SkelvFixed_Mul11(scale, rule->optimum);
    int32_t a = result->adjustment;
    int32_t value;
    if (a >= 0) {
        int32_t s = rule->stretchStage * 2048;
        if (rule->stretchStage < 0 || a <= s)
            value = rule->optimum;
        else if (a < s + 2048)
            value = rule->optimum + SkelvFixed_Mul11(a - s, rule->maximum - rule->optimum);
        else
            value = rule->maximum;
        int32_t width = SkelvFixed_Mul11(scale, value);
        if (rule->remainderStage != -1 && rule->remainderStage == result->level && result->remainderWeight)
            width += SkelvFixed_MulDiv11(scale, result->remainderNeed, result->remainderWeight);
        return width;
    }
    int32_t s = rule->shrinkStage * 2048;
    if (rule->shrinkStage < 0 || -a <= s)
        value = rule->optimum;
    else if (-a < s + 2048)
        value = rule->optimum + SkelvFixed_Mul11(a + s, rule->optimum - rule->minimum);
    else
        value = rule->minimum;
    return SkelvFixed_Mul11(scale, value);
}
