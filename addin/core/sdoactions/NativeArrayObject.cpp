#include "core/sdoactions/NativeArrayObject.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/splay/ScriptThread.h"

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

constexpr uint32_t kMaxElementWalk = ScriptObject::kMaxElementWalk;

// Truncated toward zero to a signed 32-bit integer; NaN and values out of range give -2^31.
int32_t TruncateToInt32(double d) {
    const double t = std::trunc(d);
    return t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<int32_t>(t) : INT32_MIN;
}

// The ToUInt32 conversion read as a signed 32-bit integer (slice and splice bounds).
int32_t SignedBound(ActionInterpreter* in, ScriptAtom a) { return static_cast<int32_t>(AtomToUInt32(in, a)); }

// The arrays the methods make live only while script reaches them, also those a stopped script
// never received.
ScriptObject* NewScriptArray(ActionInterpreter* in, uint32_t capacity) {
    ScriptObject* made = in->NewArray(capacity);
    in->Heap().MakeScriptOnly(made);
    return made;
}

ScriptAtom ElementOrUndefined(ActionInterpreter* in, ScriptObject* o, uint32_t i) {
    ScriptAtom e;
    o->GetElement(in, i, &e);
    return e;
}

// A walk over this many elements stops the script instead (a length may be 2^32 - 1 with no
// element at all).
bool WalkTooLong(ActionInterpreter* in, uint64_t elements) {
    if (elements <= kMaxElementWalk) return false;
    in->StopScript();
    return true;
}

// The elements' texts between separators. The length is read again before every element: a
// conversion may change the array. Undefined when the text would pass the longest string
// (nested arrays multiply their texts), which stops the scripts.
ScriptAtom Join(ActionInterpreter* in, ScriptObject* a, const std::string& sep) {
    std::string out;
    // A nested join that reached the limit stopped the scripts: the outer ones end with it.
    const bool stoppedBefore = in->ScriptStopped();
    for (uint32_t i = 0;; ++i) {
        const uint32_t length = a->GetLength(in);
        if (i >= length) break;
        if (WalkTooLong(in, length) || (!stoppedBefore && in->ScriptStopped()) || (i > 0 && !in->AppendText(&out, sep)))
            return ScriptAtom::Undefined();
        const ScriptAtom e = ElementOrUndefined(in, a, i);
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

void Construct(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptObject* a = nullptr;
    if (call->construct) {
        // Only a plain object that is nothing else yet becomes the array.
        a = call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr;
        if (a == nullptr || a->m_type != kObjectPlain || a->NativeData() != nullptr || a->m_isFunction) return;
    } else {
        a = NewScriptArray(in, 0);
        call->result = ScriptAtom::FromObjectPtr(a);
    }
    a->m_type = kObjectArray;
    if (call->argc == 1 && call->args[0].IsNumber()) {
        // new Array(-1) has length 4294967295 and no elements.
        a->SetLength(in, static_cast<uint32_t>(TruncateToInt32(call->args[0].GetNumber())), true);
        return;
    }
    a->SetLength(in, 0, true);
    for (int32_t i = 0; i < call->argc; ++i) a->AppendElement(in, call->args[i]);
}

void Concat(ActionInterpreter* in, NativeCallInfo* call, ScriptObject* a) {
    const std::vector<ScriptAtom> own = a->CopyElements(in);
    if (in->ScriptStopped()) return;
    ScriptObject* out = NewScriptArray(in, static_cast<uint32_t>(own.size()) + static_cast<uint32_t>(call->argc));
    for (const ScriptAtom& v : own) out->AppendElement(in, v);
    for (int32_t i = 0; i < call->argc; ++i) {
        const ScriptAtom v = call->args[i];
        // Arrays give their elements, one level deep; anything else goes in as it is.
        if (!v.IsObject() || !v.GetObject()->IsArray()) {
            out->AppendElement(in, v);
            continue;
        }
        const std::vector<ScriptAtom> more = v.GetObject()->CopyElements(in);
        if (in->ScriptStopped() || WalkTooLong(in, uint64_t{out->GetLength(in)} + more.size())) return;
        for (const ScriptAtom& m : more) out->AppendElement(in, m);
    }
    call->result = ScriptAtom::FromObjectPtr(out);
}

void Slice(ActionInterpreter* in, NativeCallInfo* call, ScriptObject* a) {
    const uint32_t length = a->GetLength(in);
    const ScriptAtom from = call->argc > 0 ? call->args[0] : ScriptAtom::Undefined();
    const ScriptAtom to = call->argc > 1 ? call->args[1] : ScriptAtom::Undefined();
    const uint32_t start = ClampBound(from.IsUndefined() ? 0 : SignedBound(in, from), length);
    const uint32_t end = std::max(start, to.IsUndefined() ? length : ClampBound(SignedBound(in, to), length));
    if (WalkTooLong(in, end - start)) return;
    ScriptObject* out = NewScriptArray(in, end - start);
    out->SetLength(in, end - start, true);
    for (uint32_t k = 0; k < end - start; ++k) out->SetElement(in, k, ElementOrUndefined(in, a, start + k));
    call->result = ScriptAtom::FromObjectPtr(out);
}

void Splice(ActionInterpreter* in, NativeCallInfo* call, ScriptObject* a) {
    if (call->argc == 0 || call->args[0].IsUndefined()) return;
    const uint32_t length = a->GetLength(in);
    const uint32_t start = ClampBound(SignedBound(in, call->args[0]), length);
    uint32_t count = length - start;
    if (call->argc > 1) {
        if (call->args[1].IsUndefined()) return;
        const int32_t asked = SignedBound(in, call->args[1]);
        if (asked < 0) return;
        count = std::min(static_cast<uint32_t>(asked), length - start);
    }
    if (WalkTooLong(in, length)) return;
    const uint32_t inserted = call->argc > 2 ? static_cast<uint32_t>(call->argc - 2) : 0;
    ScriptObject* kept = NewScriptArray(in, length - count + inserted);
    ScriptObject* removed = NewScriptArray(in, count);
    for (uint32_t i = 0; i < start; ++i) kept->AppendElement(in, ElementOrUndefined(in, a, i));
    for (uint32_t i = start; i < start + count; ++i) removed->AppendElement(in, ElementOrUndefined(in, a, i));
    for (uint32_t i = 0; i < inserted; ++i) kept->AppendElement(in, call->args[2 + i]);
    // Up to the length as it is now: reading the elements may have run script.
    const uint32_t now = a->GetLength(in);
    if (WalkTooLong(in, now)) return;
    for (uint32_t i = start + count; i < now; ++i) kept->AppendElement(in, ElementOrUndefined(in, a, i));
    const std::vector<ScriptAtom> back = kept->CopyElements(in);
    a->SetLength(in, 0, true);
    for (const ScriptAtom& v : back) a->AppendElement(in, v);
    call->result = ScriptAtom::FromObjectPtr(removed);
}

void Reverse(ActionInterpreter* in, NativeCallInfo* call, ScriptObject* a) {
    const uint32_t n = a->GetLength(in);
    if (WalkTooLong(in, n)) return;
    for (uint32_t i = 0; n > 1 && i < n - 1 - i; ++i) {
        const ScriptAtom low = ElementOrUndefined(in, a, i), high = ElementOrUndefined(in, a, n - 1 - i);
        a->SetElement(in, i, high);
        a->SetElement(in, n - 1 - i, low);
    }
    call->result = call->thisAtom;
}

// What a sort is asked for: its options, the reverse request taken out of them, and the fields.
struct SortRequest {
    ScriptAtom compare;
    int32_t flags = 0;
    bool reverse = false;
    SortFieldArray fields;
};

// sort(): false when the arguments ask for no sort.
bool ReadSortArguments(NativeCallInfo* call, SortRequest* r) {
    if (call->argc > 0) {
        const ScriptAtom first = call->args[0];
        if (first.IsObject())
            r->compare = first;
        else if (first.IsNumber())
            r->flags = TruncateToInt32(first.GetNumber());
        else
            return false;
        if (call->argc > 1 && call->args[1].IsNumber()) r->flags = TruncateToInt32(call->args[1].GetNumber());
    }
    r->reverse = (r->flags & kSortDescending) != 0;
    r->flags &= ~kSortDescending;
    return true;
}

// A number of options applies to every field; DESCENDING reverses the whole result.
void ApplySortOnNumber(ActionInterpreter* in, ScriptAtom options, SortRequest* r) {
    const uint32_t flags = AtomToUInt32(in, options);
    r->flags = static_cast<int32_t>(flags & ~static_cast<uint32_t>(kSortDescending));
    r->reverse = (flags & kSortDescending) != 0;
    r->fields.SetFlags(static_cast<uint32_t>(r->flags));
}

// sortOn(names or name, options): false when there is nothing to sort on.
bool ReadSortOnArguments(ActionInterpreter* in, NativeCallInfo* call, SortRequest* r) {
    if (call->argc == 0) return false;
    const ScriptAtom names = call->args[0];
    const ScriptAtom options = call->argc > 1 ? call->args[1] : ScriptAtom::Undefined();
    if (!names.IsObject() || !names.GetObject()->IsArray()) {
        r->fields.Add(in->Intern(in->ToString(names)), 0);
        if (options.IsNumber()) ApplySortOnNumber(in, options, r);
        return true;
    }
    ScriptObject* list = names.GetObject();
    const uint32_t n = list->GetLength(in);
    if (WalkTooLong(in, n)) return false;
    for (uint32_t i = 0; i < n; ++i) r->fields.Add(in->Intern(in->ToString(ElementOrUndefined(in, list, i))), 0);
    if (options.IsNumber()) {
        ApplySortOnNumber(in, options, r);
    } else if (options.IsObject() && options.GetObject()->IsArray() && options.GetObject()->GetLength(in) == n) {
        // One option per field, each keeping its own DESCENDING; the whole is not reversed.
        ScriptObject* per = options.GetObject();
        SortFieldArray fields;
        for (uint32_t i = 0; i < n; ++i)
            fields.Add(r->fields.At(i).name, AtomToUInt32(in, ElementOrUndefined(in, per, i)));
        r->fields = std::move(fields);
        r->flags = static_cast<int32_t>(AtomToUInt32(in, ElementOrUndefined(in, per, 0)) &
                                        ~static_cast<uint32_t>(kSortDescending));
    }
    return true;
}

// The calling timeline carries the sorting mark while the sort's comparisons may run script; a
// comparison may end the timeline, so it is found again through its handle.
class SortingMark {
public:
    explicit SortingMark(ScriptThread* timeline) {
        if (timeline == nullptr) return;
        m_handle = timeline->GetHandle();
        m_wasSorting = (timeline->Flags() & ScriptThread::kSorting) != 0;
        timeline->SetFlags(timeline->Flags() | ScriptThread::kSorting);
    }
    ~SortingMark() {
        if (m_handle == nullptr) return;
        // A sort inside a comparison leaves the outer sort's mark.
        if (ScriptThread* timeline = m_handle->thread; timeline != nullptr && !m_wasSorting)
            timeline->SetFlags(timeline->Flags() & ~ScriptThread::kSorting);
        m_handle->Release();
    }
    SortingMark(const SortingMark&) = delete;
    SortingMark& operator=(const SortingMark&) = delete;

private:
    ScriptThreadHandle* m_handle = nullptr;
    bool m_wasSorting = false;
};

// The result: the receiver, a new array of the sorted order's indices, or 0 for a unique sort
// that met equal elements. An abandoned sort leaves the receiver as it was.
void Sort(ActionInterpreter* in, NativeCallInfo* call, ScriptObject* a, bool sortOn, SortRequest request) {
    const bool reverse = request.reverse;
    const int32_t flags = request.flags;
    std::optional<SortingMark> mark(std::in_place, in->CallingTimeline());
    ArraySorter sorter(in, a, a, sortOn, std::move(request.fields), request.compare, flags);
    if (sorter.Count() > 0) sorter.QuickSort(0, sorter.Count() - 1);
    mark.reset();
    if (sorter.Abandoned() || in->ScriptStopped()) return;
    if (reverse && sorter.Count() != 0) sorter.ReversePermutation();
    if ((flags & kSortUnique) && !sorter.IsUnique()) {
        call->result = in->NewNumber(0);
        return;
    }
    if (flags & kSortReturnIndexedArray) {
        ScriptObject* out = NewScriptArray(in, sorter.Count());
        for (uint32_t i : sorter.Permutation()) out->AppendElement(in, in->Heap().FromUInt(i));
        call->result = ScriptAtom::FromObjectPtr(out);
        return;
    }
    sorter.WriteBack(a);
    call->result = call->thisAtom;
}

}  // namespace

uint32_t ClampBound(int32_t v, uint32_t length) {
    if (v < 0) return static_cast<uint32_t>(std::max<int64_t>(0, int64_t{v} + length));
    return std::min(static_cast<uint32_t>(v), length);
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
        Construct(in, call);
        return;
    }
    if (call->methodId < kPush || call->methodId > kSortOn) return;
    // Any object will do (a clip's too): the methods read its `length` and index-named variables.
    ScriptObject* a = call->thisAtom.IsObject() || call->thisAtom.IsClip() ? in->ToObject(call->thisAtom) : nullptr;
    if (a == nullptr) {
        in->Trace(std::string("Assert failed: ") + __FILE__ + ":" + std::to_string(__LINE__));
        return;
    }
    switch (call->methodId) {
    case kPush:
        for (int32_t i = 0; i < call->argc; ++i) a->AppendElement(in, call->args[i]);
        call->result = in->Heap().FromUInt(a->GetLength(in));
        break;
    case kPop: a->PopElement(in, &call->result); break;
    case kConcat: Concat(in, call, a); break;
    case kShift:
        if (a->GetLength(in) == 0) break;
        a->GetElement(in, 0, &call->result);
        a->ShiftElements(in, -1);
        break;
    case kUnshift:
        if (call->argc > 0) {
            a->ShiftElements(in, call->argc);
            for (int32_t i = 0; i < call->argc; ++i) a->SetElement(in, static_cast<uint32_t>(i), call->args[i]);
        }
        call->result = in->Heap().FromUInt(a->GetLength(in));
        break;
    case kSlice: Slice(in, call, a); break;
    case kJoin:
    case kToString: {
        const std::string sep = call->methodId == kJoin && call->argc > 0 ? in->ToString(call->args[0]) : ",";
        call->result = Join(in, a, sep);
        break;
    }
    case kSplice: Splice(in, call, a); break;
    case kReverse: Reverse(in, call, a); break;
    case kSort:
    case kSortOn: {
        SortRequest request;
        const bool sortOn = call->methodId == kSortOn;
        if (sortOn ? ReadSortOnArguments(in, call, &request) : ReadSortArguments(call, &request))
            Sort(in, call, a, sortOn, std::move(request));
        break;
    }
    default: break;
    }
}
