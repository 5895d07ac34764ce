#include "core/sdoactions/NativeArrayObject.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeStringObject.h"
#include "standins/NumberParse.h"

namespace {

constexpr int kDecimalRadix = 10;

enum ArrayMethod : int32_t {
    kPush = 1,
    kPop,
    kConcat,
    kShift,
    kUnshift,
    kSlice,
    kJoin,
    kSplice,
    kToString,
    kSort,
    kReverse,
    kSortOn,
};

ScriptAtom Arg(NativeCallInfo* call, int32_t i) { return i < call->argc ? call->args[i] : ScriptAtom::Undefined(); }

int32_t RelativeIndex(double d, int32_t length) {
    if (std::isnan(d)) return 0;
    if (d < 0) d = std::max(0.0, length + std::trunc(d));
    return static_cast<int32_t>(std::min<double>(std::trunc(d), length));
}

// A merge sort: any comparator, consistent or not, keeps it inside the array.
void MergeSort(std::vector<int32_t>& order, const std::function<bool(int32_t, int32_t)>& less) {
    std::vector<int32_t> tmp(order.size());
    for (size_t width = 1; width < order.size(); width *= 2) {
        for (size_t lo = 0; lo < order.size(); lo += 2 * width) {
            size_t mid = std::min(lo + width, order.size()), hi = std::min(lo + 2 * width, order.size());
            size_t a = lo, b = mid, k = lo;
            while (a < mid && b < hi) tmp[k++] = less(order[b], order[a]) ? order[b++] : order[a++];
            while (a < mid) tmp[k++] = order[a++];
            while (b < hi) tmp[k++] = order[b++];
        }
        order.swap(tmp);
    }
}

// The elements' texts between separators; undefined when the text would pass the longest string
// (nested arrays multiply their texts), which stops the scripts.
ScriptAtom Join(ActionInterpreter* in, ScriptObject* a, const std::string& sep) {
    std::string out;
    // A nested join that reached the limit stopped the scripts: the outer ones end with it.
    const bool stoppedBefore = in->ScriptStopped();
    for (size_t i = 0; i < a->m_elements.size(); ++i) {
        if ((!stoppedBefore && in->ScriptStopped()) || (i > 0 && !in->AppendText(&out, sep)))
            return ScriptAtom::Undefined();
        ScriptAtom e = a->m_elements[i];
        bool appended = true;
        if (!e.IsUndefined() && !e.IsNull())
            appended = in->AppendText(&out, in->ToString(e));
        else if (e.IsNull())
            appended = in->AppendText(&out, "null");
        else if (in->Version() >= 7)
            appended = in->AppendText(&out, "undefined");
        if (!appended) return ScriptAtom::Undefined();
    }
    return in->NewString(std::move(out));
}

// Compares two values by the options of a sort or of one field: -1, 0 or 1.
int32_t CompareValues(ActionInterpreter* in, ScriptAtom ax, ScriptAtom ay, ScriptAtom compare, int32_t flags) {
    int32_t c = 0;
    if (compare.IsObject() && compare.GetObject()->m_isFunction) {
        ScriptAtom args[2] = {ax, ay};
        ScriptAtom r;
        in->Call(compare, ScriptAtom::Undefined(), args, 2, &r);
        double d = in->ToNumber(r);
        c = d < 0 ? -1 : d > 0 ? 1 : 0;
    } else if (flags & kSortNumeric) {
        double dx = in->ToNumber(ax), dy = in->ToNumber(ay);
        c = dx < dy ? -1 : dx > dy ? 1 : 0;
    } else if (ax.IsUndefined() || ay.IsUndefined()) {
        // undefined sorts last
        c = ax.IsUndefined() == ay.IsUndefined() ? 0 : ax.IsUndefined() ? 1 : -1;
    } else {
        std::u16string sx = ToUtf16(in->ToString(ax)), sy = ToUtf16(in->ToString(ay));
        if (flags & kSortCaseInsensitive) {
            for (char16_t& ch : sx) ch = ch < 128 ? static_cast<char16_t>(std::tolower(ch)) : ch;
            for (char16_t& ch : sy) ch = ch < 128 ? static_cast<char16_t>(std::tolower(ch)) : ch;
        }
        c = sx < sy ? -1 : sx > sy ? 1 : 0;
    }
    return (flags & kSortDescending) ? -c : c;
}

// Sorts by value or by fields; returns false when a unique sort met equal elements.
bool Sort(ActionInterpreter* in, NativeCallInfo* call, ArraySorter& sorter) {
    bool equal = false;
    auto cmp = [&](int32_t x, int32_t y) -> int32_t {
        ScriptAtom ax = sorter.atoms[static_cast<size_t>(x)], ay = sorter.atoms[static_cast<size_t>(y)];
        int32_t c = 0;
        if (!sorter.byField) {
            c = CompareValues(in, ax, ay, sorter.compare, sorter.options);
        } else {
            for (const SortField& f : sorter.fields) {
                c = CompareValues(in, in->GetMember(ax, f.name), in->GetMember(ay, f.name), ScriptAtom::Undefined(),
                                  f.options | (sorter.options & kSortDescending));
                if (c != 0) break;
            }
        }
        if (c == 0) equal = true;
        return c;
    };
    MergeSort(sorter.indices, [&](int32_t x, int32_t y) { return cmp(x, y) < 0; });
    if ((sorter.options & kSortUnique) && equal) {
        call->result = in->NewNumber(0);
        return false;
    }
    if (sorter.options & kSortReturnIndexedArray) {
        ScriptObject* out = in->NewArray();
        for (int32_t i : sorter.indices) out->m_elements.push_back(in->NewNumber(i));
        call->result = ScriptAtom::FromObjectPtr(out);
        return true;
    }
    std::vector<ScriptAtom> sorted;
    for (int32_t i : sorter.indices) sorted.push_back(sorter.atoms[static_cast<size_t>(i)]);
    sorter.array->m_elements.swap(sorted);
    call->result = ScriptAtom::FromObjectPtr(sorter.array);
    return true;
}

}  // namespace

ArraySorter::ArraySorter(ActionInterpreter* p, ScriptObject* a, ScriptObject* source, bool field,
                         std::vector<SortField> list, ScriptAtom fn, int32_t flags)
    : player(p), array(a), compare(fn), options(flags), byField(field), fields(std::move(list)) {
    count = static_cast<int32_t>(source->m_elements.size());
    if (count == 0) return;
    // A snapshot: the comparisons may run script that changes the array.
    atoms = source->m_elements;
    indices.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) indices[static_cast<size_t>(i)] = i;
}

bool ArraySetLength(ActionInterpreter*, ScriptObject* array, int32_t length) {
    if (length < 0) length = 0;
    if (length > kArrayMaxLength) return false;
    array->m_elements.resize(static_cast<size_t>(length));
    return true;
}

bool ArraySetElement(ActionInterpreter* in, ScriptObject* array, int32_t index, ScriptAtom value) {
    if (index < 0 || index >= kArrayMaxLength) return false;
    if (index >= static_cast<int32_t>(array->m_elements.size()) && !ArraySetLength(in, array, index + 1)) return false;
    array->m_elements[static_cast<size_t>(index)] = value;
    return true;
}

bool ArrayReachNumberName(ActionInterpreter* in, ScriptObject* array, const std::string& name) {
    int n = 0;
    // Only the whole text counts: "5x" and "1e1" are names like any other.
    if (!ParseIntRadix(name.c_str(), &n, kDecimalRadix, true) || n < static_cast<int32_t>(array->m_elements.size()))
        return true;
    return n < kArrayMaxLength && ArraySetLength(in, array, n + 1);
}

void InstallArrayMethods(ActionInterpreter* in, ScriptObject* prototype) {
    in->SetMethods(prototype, "push,pop,concat,shift,unshift,slice,join,splice,toString,sort,reverse,sortOn",
                   &ArrayDispatchProc, kPush);
    ScriptObject* ctor = in->GetMember(ScriptAtom::FromObjectPtr(in->Global()), "Array").GetObject();
    const char* names[] = {"CASEINSENSITIVE", "DESCENDING", "UNIQUESORT", "RETURNINDEXEDARRAY", "NUMERIC"};
    for (int32_t i = 0; i < 5; ++i)
        ctor->Add(in->Heap().Intern(names[i]), in->NewNumber(1 << i), kVarDontEnum | kVarDontDelete | kVarReadOnly);
}

void ArrayDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId == kArrayConstructor) {
        ScriptObject* a = call->construct && call->thisAtom.IsObject() ? call->thisAtom.GetObject() : in->NewArray();
        a->m_type = kObjectArray;
        if (call->argc == 1 && call->args[0].IsNumber()) {
            double n = call->args[0].GetNumber();
            if (n >= 0 && n <= kArrayMaxLength) a->m_elements.resize(static_cast<size_t>(n));
        } else {
            for (int32_t i = 0; i < call->argc; ++i) a->m_elements.push_back(call->args[i]);
        }
        call->result = ScriptAtom::FromObjectPtr(a);
        return;
    }
    if (!call->thisAtom.IsObject() || !call->thisAtom.GetObject()->IsArray()) return;
    ScriptObject* a = call->thisAtom.GetObject();
    std::vector<ScriptAtom>& e = a->m_elements;
    int32_t length = static_cast<int32_t>(e.size());
    switch (call->methodId) {
    case kPush:
        if (length + call->argc > kArrayMaxLength) return;
        for (int32_t i = 0; i < call->argc; ++i) e.push_back(call->args[i]);
        call->result = in->NewNumber(static_cast<double>(e.size()));
        break;
    case kPop:
        if (e.empty()) return;
        call->result = e.back();
        e.pop_back();
        break;
    case kShift:
        if (e.empty()) return;
        call->result = e.front();
        e.erase(e.begin());
        break;
    case kUnshift:
        if (length + call->argc > kArrayMaxLength) return;
        e.insert(e.begin(), call->args, call->args + call->argc);
        call->result = in->NewNumber(static_cast<double>(e.size()));
        break;
    case kConcat: {
        ScriptObject* out = in->NewArray();
        out->m_elements = e;
        for (int32_t i = 0; i < call->argc; ++i) {
            ScriptAtom v = call->args[i];
            if (v.IsObject() && v.GetObject()->IsArray()) {
                const std::vector<ScriptAtom>& more = v.GetObject()->m_elements;
                if (out->m_elements.size() + more.size() > static_cast<size_t>(kArrayMaxLength)) return;
                out->m_elements.insert(out->m_elements.end(), more.begin(), more.end());
            } else {
                out->m_elements.push_back(v);
            }
        }
        call->result = ScriptAtom::FromObjectPtr(out);
        break;
    }
    case kSlice: {
        int32_t from = call->argc > 0 ? RelativeIndex(in->ToNumber(call->args[0]), length) : 0;
        int32_t to = call->argc > 1 ? RelativeIndex(in->ToNumber(call->args[1]), length) : length;
        ScriptObject* out = in->NewArray();
        for (int32_t i = from; i < to; ++i) out->m_elements.push_back(e[static_cast<size_t>(i)]);
        call->result = ScriptAtom::FromObjectPtr(out);
        break;
    }
    case kJoin:
    case kToString: {
        std::string sep = call->methodId == kJoin && call->argc > 0 ? in->ToString(call->args[0]) : ",";
        call->result = Join(in, a, sep);
        break;
    }
    case kSplice: {
        if (call->argc == 0) return;
        int32_t start = RelativeIndex(in->ToNumber(call->args[0]), length);
        int32_t count = length - start;
        if (call->argc > 1) {
            double d = in->ToNumber(call->args[1]);
            count = std::isnan(d) || d < 0 ? 0 : static_cast<int32_t>(std::min<double>(d, length - start));
        }
        ScriptObject* removed = in->NewArray();
        removed->m_elements.assign(e.begin() + start, e.begin() + start + count);
        e.erase(e.begin() + start, e.begin() + start + count);
        if (call->argc > 2) e.insert(e.begin() + start, call->args + 2, call->args + call->argc);
        call->result = ScriptAtom::FromObjectPtr(removed);
        break;
    }
    case kReverse:
        std::reverse(e.begin(), e.end());
        call->result = call->thisAtom;
        break;
    case kSort: {
        ScriptAtom compare = Arg(call, 0);
        int32_t flags = 0;
        if (compare.IsNumber()) {
            flags = in->ToInt32(compare);
            compare = ScriptAtom::Undefined();
        } else if (call->argc > 1) {
            flags = in->ToInt32(call->args[1]);
        }
        ArraySorter sorter(in, a, a, false, {}, compare, flags);
        Sort(in, call, sorter);
        break;
    }
    case kSortOn: {
        if (call->argc == 0) return;
        // One name or an array of names; the options one number or an array, one per field.
        std::vector<SortField> fields;
        ScriptAtom names = call->args[0], options = Arg(call, 1);
        bool many = names.IsObject() && names.GetObject()->IsArray();
        std::vector<ScriptAtom> list = many ? names.GetObject()->m_elements : std::vector<ScriptAtom>{names};
        bool perField = options.IsObject() && options.GetObject()->IsArray() &&
                        options.GetObject()->m_elements.size() == list.size();
        int32_t flags = perField || options.IsUndefined() ? 0 : in->ToInt32(options);
        for (size_t i = 0; i < list.size(); ++i) {
            SortField f;
            f.name = in->Heap().Intern(in->ToString(list[i]));
            f.options = perField ? in->ToInt32(options.GetObject()->m_elements[i]) : flags;
            fields.push_back(f);
        }
        ArraySorter sorter(in, a, a, true, std::move(fields), ScriptAtom::Undefined(), flags);
        Sort(in, call, sorter);
        break;
    }
    default: break;
    }
}
