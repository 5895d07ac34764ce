#include "core/sdoactions/NativeArrayObject.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeStringObject.h"
#include "standins/NumberParse.h"

namespace {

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
    // The length is read again before every element: a conversion may change the array.
    for (uint32_t i = 0; i < a->GetLength(in); ++i) {
        if ((!stoppedBefore && in->ScriptStopped()) || (i > 0 && !in->AppendText(&out, sep)))
            return ScriptAtom::Undefined();
        ScriptAtom e;
        a->GetElement(in, i, &e);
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
        for (int32_t i : sorter.indices) out->AppendElement(in, in->NewNumber(i));
        call->result = ScriptAtom::FromObjectPtr(out);
        return true;
    }
    for (size_t i = 0; i < sorter.indices.size(); ++i)
        sorter.array->SetElement(in, static_cast<uint32_t>(i), sorter.atoms[static_cast<size_t>(sorter.indices[i])]);
    call->result = ScriptAtom::FromObjectPtr(sorter.array);
    return true;
}

}  // namespace

ArraySorter::ArraySorter(ActionInterpreter* p, ScriptObject* a, ScriptObject* source, bool field,
                         std::vector<SortField> list, ScriptAtom fn, int32_t flags)
    : player(p), array(a), compare(fn), options(flags), byField(field), fields(std::move(list)) {
    // A snapshot: the comparisons may run script that changes the array.
    atoms = source->CopyElements(p);
    count = static_cast<int32_t>(atoms.size());
    if (count == 0) return;
    indices.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) indices[static_cast<size_t>(i)] = i;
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
            a->SetLength(in, static_cast<uint32_t>(in->ToInt32(call->args[0])), true);
        } else {
            a->SetLength(in, 0, true);
            for (int32_t i = 0; i < call->argc; ++i) a->AppendElement(in, call->args[i]);
        }
        call->result = ScriptAtom::FromObjectPtr(a);
        return;
    }
    if (!call->thisAtom.IsObject() || !call->thisAtom.GetObject()->IsArray()) return;
    ScriptObject* a = call->thisAtom.GetObject();
    const uint32_t fullLength = a->GetLength(in);
    if (fullLength > static_cast<uint32_t>(kArrayMaxLength)) {
        in->StopScript();
        return;
    }
    int32_t length = static_cast<int32_t>(fullLength);
    // Rewrites the receiver's elements from a list (shorter lists delete the rest).
    auto writeBack = [&](const std::vector<ScriptAtom>& list) {
        a->SetLength(in, 0, true);
        for (const ScriptAtom& v : list) a->AppendElement(in, v);
    };
    switch (call->methodId) {
    case kPush:
        if (length + call->argc > kArrayMaxLength) return;
        for (int32_t i = 0; i < call->argc; ++i) a->AppendElement(in, call->args[i]);
        call->result = in->NewNumber(static_cast<double>(a->GetLength(in)));
        break;
    case kPop: {
        ScriptAtom last;
        if (a->PopElement(in, &last)) call->result = last;
        break;
    }
    case kShift: {
        if (length == 0) return;
        ScriptAtom first;
        a->GetElement(in, 0, &first);
        a->ShiftElements(in, -1);
        call->result = first;
        break;
    }
    case kUnshift:
        if (length + call->argc > kArrayMaxLength) return;
        if (call->argc > 0) {
            a->ShiftElements(in, call->argc);
            for (int32_t i = 0; i < call->argc; ++i) a->SetElement(in, static_cast<uint32_t>(i), call->args[i]);
        }
        call->result = in->NewNumber(static_cast<double>(a->GetLength(in)));
        break;
    case kConcat: {
        ScriptObject* out = in->NewArray();
        for (const ScriptAtom& v : a->CopyElements(in)) out->AppendElement(in, v);
        for (int32_t i = 0; i < call->argc; ++i) {
            ScriptAtom v = call->args[i];
            if (v.IsObject() && v.GetObject()->IsArray()) {
                const std::vector<ScriptAtom> more = v.GetObject()->CopyElements(in);
                if (out->GetLength(in) + more.size() > static_cast<size_t>(kArrayMaxLength)) return;
                for (const ScriptAtom& m : more) out->AppendElement(in, m);
            } else {
                out->AppendElement(in, v);
            }
        }
        call->result = ScriptAtom::FromObjectPtr(out);
        break;
    }
    case kSlice: {
        int32_t from = call->argc > 0 ? RelativeIndex(in->ToNumber(call->args[0]), length) : 0;
        int32_t to = call->argc > 1 ? RelativeIndex(in->ToNumber(call->args[1]), length) : length;
        ScriptObject* out = in->NewArray();
        for (int32_t i = from; i < to; ++i) {
            ScriptAtom v;
            a->GetElement(in, i, &v);
            out->AppendElement(in, v);
        }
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
        std::vector<ScriptAtom> e = a->CopyElements(in);
        ScriptObject* removed = in->NewArray();
        for (int32_t i = start; i < start + count; ++i) removed->AppendElement(in, e[static_cast<size_t>(i)]);
        e.erase(e.begin() + start, e.begin() + start + count);
        if (call->argc > 2) e.insert(e.begin() + start, call->args + 2, call->args + call->argc);
        writeBack(e);
        call->result = ScriptAtom::FromObjectPtr(removed);
        break;
    }
    case kReverse: {
        std::vector<ScriptAtom> e = a->CopyElements(in);
        std::reverse(e.begin(), e.end());
        writeBack(e);
        call->result = call->thisAtom;
        break;
    }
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
        std::vector<ScriptAtom> list = many ? names.GetObject()->CopyElements(in) : std::vector<ScriptAtom>{names};
        const std::vector<ScriptAtom> optionList = options.IsObject() && options.GetObject()->IsArray()
                                                       ? options.GetObject()->CopyElements(in)
                                                       : std::vector<ScriptAtom>{};
        bool perField = options.IsObject() && options.GetObject()->IsArray() && optionList.size() == list.size();
        int32_t flags = perField || options.IsUndefined() ? 0 : in->ToInt32(options);
        for (size_t i = 0; i < list.size(); ++i) {
            SortField f;
            f.name = in->Heap().Intern(in->ToString(list[i]));
            f.options = perField ? in->ToInt32(optionList[i]) : flags;
            fields.push_back(f);
        }
        ArraySorter sorter(in, a, a, true, std::move(fields), ScriptAtom::Undefined(), flags);
        Sort(in, call, sorter);
        break;
    }
    default: break;
    }
}
