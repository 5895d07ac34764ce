#pragma once
// The compiler's code writer: the last stage of the verifier's chain for a compiled method. It
// lowers each verified instruction into LIR over a native frame of one 8-byte cell and one tag
// byte per frame index, values kept unboxed by their verified type. An instruction or type it
// cannot lower yet marks the translation failed, and the method stays interpreted.
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/exec/MethodCompiler.h"
#include "vm/jit/InlineCache.h"
#include "vm/lir/JitArena.h"
#include "vm/lir/LirChunkBuffer.h"
#include "vm/lir/LirConfig.h"
#include "vm/lir/LirPipeline.h"
#include "vm/lir/LocalValueTracker.h"
#include "vm/opcodes/OpcodeTable.h"
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

struct FrameValue;
class ScopeTypeChain;
class Multiname;
class ExceptionHandlerTable;
struct HelperSignature;

// Where a debugline or debugfile instruction of a compiled method begins in its native code.
// The back end fills nativeAddress when it writes the code.
struct LineRecord {
    enum Kind : uint32_t { kLine = 0, kFile = 1 };
    const uint8_t* nativeAddress;
    uint32_t kind;
    uint32_t value;  // the line number, or the file name's string index in the pool
    LineRecord* next;
};

// The rows of the opcode table (and the verifier's writer forms) the translator lowers, by the
// form the verifier hands them in: emitOp, emitOpWithOperand, emitOpWithTwoOperands. Each name has
// its lowering LirTranslator::lower_<name>; a row of the opcode table marked Jit is in at least one
// list, a row marked otherwise in none (the writer calls switch over these lists, and a static
// assertion on the table made from them holds them to the marks).
// clang-format off
#define ZVM_LIR_NO_OPERAND_ROWS(L) \
    L(nop) L(label) L(debug) L(getlocal_0) L(getlocal_1) L(getlocal_2) L(getlocal_3) L(setlocal_0) L(setlocal_1) \
    L(setlocal_2) L(setlocal_3) L(pushtrue) L(pushfalse) L(pushnan) L(pushundefined) L(pushnull) L(typeof) \
    L(convert_s) L(convert_i) L(coerce_i) L(convert_u) L(coerce_u) L(convert_d) L(coerce_d) L(convert_b) L(coerce_b) \
    L(coerce_a) L(coerce_s) L(coerce_o) L(convert_o) L(popscope) L(esc_xelem) L(esc_xattr) L(sxi1) L(sxi8) L(sxi16) \
    L(modulo) L(hasnext) L(nextname) L(nextvalue) L(in) L(throw) L(lookupswitch) L(newactivation) L(getglobalscope) \
    L(pop) L(dup) L(swap) L(add_i) L(subtract_i) L(multiply_i) L(bitand) L(bitor) L(bitxor) L(lshift) L(rshift) \
    L(urshift) L(increment_i) L(decrement_i) L(negate_i) L(bitnot) L(checkfilter) L(increment) L(decrement) \
    L(negate) L(not) L(add) L(subtract) L(multiply) L(divide) L(lessthan) L(lessequals) L(greaterthan) \
    L(greaterequals) L(equals) L(strictequals) L(returnvalue) L(returnvoid) L(istypelate) L(astypelate) \
    L(instanceof) L(dxnslate) L(li8) L(li16) L(li32) L(lf32) L(lf64) L(li8_sxi8) L(li16_sxi16) L(si8) L(si16) \
    L(si32) L(sf32) L(sf64) L(rest_length)
#define ZVM_LIR_ONE_OPERAND_ROWS(L) \
    L(debugline) L(debugfile) L(pushbyte) L(pushshort) L(getlocal) L(setlocal) L(pushscope) L(pushwith) \
    L(getscopeobject) L(getouterscope) L(findpropstrict) L(findproperty) L(findpropstrict_global) \
    L(findproperty_global) L(deleteproperty) L(getdescendants) L(dxns) L(finddef) L(getslot) L(setslot) \
    L(getglobalslot) L(setglobalslot) L(pushstring) L(pushint) L(pushuint) L(pushdouble) L(istype) L(coerce) \
    L(astype) L(newfunction) L(call) L(construct) L(newobject) L(newarray) L(applytype) L(pushnamespace) L(newcatch) \
    L(newclass) L(kill) L(inclocal) L(declocal) L(inclocal_i) L(declocal_i) L(jump) L(iftrue) L(iffalse) L(iflt) \
    L(ifnlt) L(ifle) L(ifnle) L(ifgt) L(ifngt) L(ifge) L(ifnge) L(ifeq) L(ifne) L(ifstricteq) L(ifstrictne) \
    L(rest_element)
#define ZVM_LIR_TWO_OPERAND_ROWS(L) \
    L(callstatic) L(callsuper) L(callsupervoid) L(getsuper) L(setsuper) L(constructsuper) L(constructprop) \
    L(getproperty) L(setproperty) L(initproperty) L(callproperty) L(callpropvoid) L(callproplex) L(setslot) \
    L(hasnext2)
// clang-format on

// The lowering of a row that shares its family's.
#define ZVM_SHARED_LOWERING(name, Form, lowering)                                                                      \
    void LirTranslator::lower_##name(const Form& in) { lowering(in); }

class LirTranslator : public MethodTranslator {
public:
    LirTranslator(MethodInfo* method, MethodSignature* signature, const LirConfig& config);
    ~LirTranslator() override;

    // No native code yet: the back end's run comes later.
    MethodInfo::NativeEntry finishedCode() override { return nullptr; }
    // The unit, complete when the method was translated.
    const LirChunkBuffer* unit() const { return m_failed || !m_ended ? nullptr : &m_buffer; }
    bool failed() const { return m_failed; }
    // Frame stores the finished unit no longer has: nothing could read what they wrote.
    unsigned deadFrameStores() const { return m_deadFrameStores; }
    // The compilation's memory: the unit, the filters' tables and the translator's own records.
    const JitArena& arena() const { return m_arena; }
    // Compile for entry into a running loop: the prologue takes the interpreter's frame over
    // when a replacement is pending and goes on at the loop header osr->pc.
    void setOsrEntry(OsrState* osr) { m_osr = osr; }
    // The line records in code order, when the core's debugger support records lines (else
    // none); they live as long as the translator.
    const LineRecord* lineRecords() const { return m_lineRecords; }

    // Whether the translator lowers the byte in any form (the rows of the opcode table marked Jit and
    // the verifier's writer forms do).
    static bool lowers(uint8_t byte);

    // Frame layout: the cells, then the tags.
    static constexpr int32_t kCellSize = 8;
    // Where compiled code keeps the source position in its MethodFrame record.
    static constexpr int32_t kFrameLine = 24;
    static constexpr int32_t kFrameFile = 28;
    // Native entry parameters: binding, argument count, argument area.
    static constexpr uint8_t kParamArea = 2;

    void emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) override;
    void emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                           Traits* type) override;
    void emitOpWithTwoOperands(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand1,
                               uint32_t operand2, Traits* type) override;
    void emitMethodCall(FrameState* state, const uint8_t* pc, uint8_t opcode, MethodInfo* method,
                        uint32_t dispatchIndex, uint32_t argc, Traits* resultType) override;
    void emitDropUnderTop(FrameState* state, const uint8_t* pc, uint32_t count) override;
    void emitNullCheck(FrameState* state, uint32_t frameIndex) override;
    void emitConvert(FrameState* state, uint32_t frameIndex, Traits* type) override;
    void beginMethod(FrameState* state, const uint8_t* codeStart, Verifier* verifier) override;
    void endMethod(FrameState* state) override;
    void beginBlock(FrameState* state) override;
    void releaseResources() override;
    // Saves the instruction's bytecode position for the catch dispatch (LirTranslatorHandlers.cpp).
    void beforeInstruction(FrameState* state, const uint8_t* pc) override;

private:
    // Lowerings by row (LirTranslator.cpp; calls and super access in LirTranslatorCalls.cpp): each
    // gets the instruction as the verifier handed it, with the frame indexes of the stack top and
    // of the next push.
    struct NoOperand {
        FrameState* state;
        const uint8_t* pc;
        uint8_t opcode;
        Traits* type;
        uint32_t top;  // below the stack base when the stack is empty
        uint32_t push;
    };
    struct OneOperand {
        FrameState* state;
        const uint8_t* pc;
        uint8_t opcode;
        uint32_t operand;
        Traits* type;
        uint32_t push;
    };
    struct TwoOperands {
        FrameState* state;
        const uint8_t* pc;
        uint8_t opcode;
        uint32_t operand1;
        uint32_t operand2;
        Traits* type;
    };
    // A null entry: the row is not lowered in that form, and the translation fails.
    struct LoweringRow {
        void (LirTranslator::*noOperand)(const NoOperand&) = nullptr;
        void (LirTranslator::*oneOperand)(const OneOperand&) = nullptr;
        void (LirTranslator::*twoOperands)(const TwoOperands&) = nullptr;
    };
    static constexpr std::array<LoweringRow, 256> makeLoweringTable();
    static constexpr std::array<bool, 256> loweredBytes(const std::array<LoweringRow, 256>& table);
#define ZVM_LIR_DECLARE_NO_OPERAND(name) void lower_##name(const NoOperand& in);
#define ZVM_LIR_DECLARE_ONE_OPERAND(name) void lower_##name(const OneOperand& in);
#define ZVM_LIR_DECLARE_TWO_OPERANDS(name) void lower_##name(const TwoOperands& in);
    ZVM_LIR_NO_OPERAND_ROWS(ZVM_LIR_DECLARE_NO_OPERAND)
    ZVM_LIR_ONE_OPERAND_ROWS(ZVM_LIR_DECLARE_ONE_OPERAND)
    ZVM_LIR_TWO_OPERAND_ROWS(ZVM_LIR_DECLARE_TWO_OPERANDS)
#undef ZVM_LIR_DECLARE_NO_OPERAND
#undef ZVM_LIR_DECLARE_ONE_OPERAND
#undef ZVM_LIR_DECLARE_TWO_OPERANDS
    // Lowerings that rows share.
    void lowerBooleanBranch(const OneOperand& in);
    void lowerCallOrConstruct(const OneOperand& in);
    void lowerCompareBranchRow(const OneOperand& in);
    void lowerComparison(const NoOperand& in);
    void lowerConversion(const NoOperand& in);
    void lowerDebugRecord(const OneOperand& in);
    void lowerDomainMemoryRow(const NoOperand& in);
    void lowerEnumeration(const NoOperand& in);
    void lowerFindProperty(const OneOperand& in);
    void lowerGetLocalN(const NoOperand& in);
    void lowerGlobalSlot(const OneOperand& in);
    void lowerIncrementLocal(const OneOperand& in);
    void lowerIncrementLocalInt(const OneOperand& in);
    void lowerIntBinary(const NoOperand& in);
    void lowerIntUnary(const NoOperand& in);
    void lowerLateTypeTestRow(const NoOperand& in);
    void lowerLeftAsIs(const NoOperand& in);
    void lowerNameOperationRow(const OneOperand& in);
    void lowerNoCode(const NoOperand& in);
    void lowerNumberBinary(const NoOperand& in);
    void lowerNumberUnary(const NoOperand& in);
    void lowerPushBoolean(const NoOperand& in);
    void lowerPushScope(const OneOperand& in);
    void lowerScopeObjectRow(const OneOperand& in);
    void lowerSetLocalN(const NoOperand& in);
    void lowerSignExtension(const NoOperand& in);
    void lowerXmlEscape(const NoOperand& in);
    void lowerCallSuperRow(const TwoOperands& in);
    void lowerSuperPropertyRow(const TwoOperands& in);
    void lowerPropertyAccessRow(const TwoOperands& in);
    void lowerPropertyCallRow(const TwoOperands& in);
    // A branch's target as an offset from the code start.
    uint32_t branchTarget(const OneOperand& in) const;

    // Boolean, int and uint: 32 bits in the low half of the cell.
    static bool isInt32Storage(uint8_t s) {
        return s == Traits::kStoreInt || s == Traits::kStoreUint || s == Traits::kStoreBool;
    }
    // The representation of a frame value: a storage code of Traits::SlotStorage.
    static uint8_t storageOf(const Traits* t);
    uint8_t storageAt(FrameState* state, uint32_t i) const;
    LirIns* loadTyped(FrameState* state, uint32_t i);
    LirIns* loadAs(FrameState* state, uint32_t i, uint8_t storage);
    void store(uint32_t i, LirIns* value, uint8_t storage);
    LirIns* imm(int32_t v) { return head().putImmI32(v, false); }
    LirIns* labelFor(uint32_t offset);
    void branchTo(LirOpcode op, LirIns* condition, uint32_t target);
    void lowerCompareBranch(FrameState* state, uint8_t opcode, uint32_t target);
    LirIns* lowerCompare(FrameState* state, uint8_t opcode);
    // The compare of two cells in their native forms (Booleans for equality only, numbers of any
    // two forms), with the op for ints, uints or doubles; null when the cells have no such form.
    // Sends a pointer of the storage that is null, or an atom that is null or undefined, to the
    // shared error exits; a value known not to be null costs nothing.
    void nullCheckValue(LirIns* value, uint8_t storage);
    LirIns* typedCompare(FrameState* state, uint32_t ia, uint32_t ib, LirOpcode intOp, LirOpcode unsignedOp,
                         LirOpcode doubleOp, bool equality);
    LirIns* objectEquality(FrameState* state, uint8_t opcode, uint32_t ia, uint32_t ib);
    // A character read compared with a constant, as the int form of the read (null for none).
    LirIns* charCodeAtCompare(LirIns* a, LirIns* b, LirOpcode intOp);
    LirIns* charAtCompare(LirIns* a, LirIns* b, LirOpcode intOp);
    // Around code of two paths that meet: nothing computed on one path is reused after the join.
    void suspendReuse();
    void resumeReuse();
    void fail() { m_failed = true; }
    // The replacement entry at the end of the prologue (LirTranslatorOsr.cpp).
    void emitOsrEntry(Verifier* verifier);

    // Values and their forms (LirTranslatorConversions.cpp).
    // Whether the cell may hold more than one form, told apart by its tag byte.
    static bool mixedAt(FrameState* state, uint32_t i);
    LirIns* call(const HelperSignature& helper, std::initializer_list<LirIns*> arguments);
    LirIns* core() { return m_core; }
    LirIns* quad(int64_t v) { return head().putImmQuad(v, false); }
    // The value of frame index i as an atom.
    LirIns* loadAtom(FrameState* state, uint32_t i);
    // A native value of the given storage as an atom.
    LirIns* nativeToAtom(LirIns* value, uint8_t storage);
    // A Number as an atom, with the int atom of an exact int sum made inline.
    LirIns* numberToAtom(LirIns* d);
    // The int a double operand exactly is: an int converted, or an integral constant other than
    // -0 (a uint converted is not: its 32 bits read as an int would be another number); or null.
    LirIns* exactIntOperand(LirIns* o);
    // A copy of frame index from into to, its form and tag included.
    void copyFrameValue(FrameState* state, uint32_t from, uint32_t to);
    // Exchanges two cells, each keeping its own form.
    void swapFrameValues(FrameState* state, uint32_t i, uint32_t j);
    // The value of frame index i in the native form of type; null (and the translation failed)
    // when the pair is not lowered.
    LirIns* coerceLocal(FrameState* state, uint32_t i, Traits* type);
    // ToInt32 of an atom cell or of one of several forms: its 32 bits when it holds an int, uint
    // or Boolean, an int atom's low 32 bits, else the engine's conversion.
    LirIns* atomCellToInt32(FrameState* state, uint32_t i);
    // An atom coerced to a class as a pointer: null and objects of exactly the class inline, the
    // engine's check (and its TypeError) for the rest.
    LirIns* atomToClassPointer(LirIns* atom, Traits* type);
    // ToString (null and undefined give "null" and "undefined"), or the coercion that gives a
    // null String for them.
    LirIns* localToString(FrameState* state, uint32_t i, bool coerce);
    LirIns* localToNumber(FrameState* state, uint32_t i);
    // A constant atom (a parameter's default) in a cell's form, converted now; null when the
    // form needs a run-time conversion.
    LirIns* constantIn(Atom value, uint8_t storage);
    // ToInt32 of a Number cell; the integer form of an int operation written in Number.
    LirIns* truncateToInt32(LirIns* d);
    LirIns* localNumberToInt(FrameState* state, uint32_t i);
    // The int form of a call of a helper whose double result has one (charCodeAt), called once
    // per block for the same call; null for other values.
    LirIns* intFormOfCall(LirIns* d);
    // The helper's String result, with a string atom's pointer taken inline when speculating.
    LirIns* helperWithStringFastPath(FrameState* state, uint32_t i, const HelperSignature& helper);
    LirIns* intOperand(LirIns* d);
    // The int32 an exact integral double constant holds (-0 included), or none.
    static bool exactInt(const LirIns* d, int32_t& value);
    void lowerAdd(FrameState* state, Traits* result);
    // A native-stack block of count atoms read from the frame from index first on.
    LirIns* atomBlock(FrameState* state, uint32_t first, uint32_t count);
    void lowerLookupswitch(FrameState* state, const uint8_t* pc);
    // The constant a method returns for returnvoid: undefined in the declared return type's form.
    void returnUndefined();
    LirStage& head() { return m_pipeline->head(); }

    // Slots and scopes (LirTranslatorSlots.cpp).
    // The declaring scope chain as the verifier saw it; known false when it is not linked yet.
    ScopeTypeChain* declaringChain(bool* known) const;
    // Outer scope entry index in the native form of type (an object or an atom); null when not
    // lowered.
    LirIns* outerScope(uint32_t index, Traits* type);
    // The global object as a pointer (outer scope 0, else the method's first scope entry) and its
    // type; null when not lowered.
    LirIns* globalObject(FrameState* state, Traits** type);
    // An atom in the native form of storage (the verifier has checked the type).
    LirIns* atomToNative(LirIns* atom, uint8_t storage);
    // The pool's multiname index when it has no run-time parts, else null.
    const Multiname* fixedName(uint32_t index) const;
    // getproperty, setproperty, initproperty and the property calls by a fixed name.
    void lowerLateProperty(FrameState* state, uint8_t opcode, uint32_t index, uint32_t count, Traits* type);
    // The slot's entry when its form is the verified type's.
    static const TraitsBindings::SlotInfo* slotOf(Traits* object, uint32_t slot, Traits* type);
    // The pointer in frame index i when it holds an object pointer, else null.
    LirIns* objectAt(FrameState* state, uint32_t i);
    // The slot read goes to frame index to; the write stores the top of the stack.
    void getSlot(LirIns* object, Traits* objectType, uint32_t slot, Traits* type, uint32_t to);
    void setSlot(FrameState* state, LirIns* object, Traits* objectType, uint32_t slot, Traits* type);

    // Property access by a fixed name through the pool's cache records (LirTranslatorCaches.cpp):
    // false when the opcode has no cache kind.
    bool lowerCachedProperty(FrameState* state, uint8_t opcode, const Multiname* name, uint32_t count, Traits* type);
    // The receiver at frame index object called by name with count arguments through a call record.
    LirIns* cachedPropertyCall(FrameState* state, const Multiname* name, uint32_t object, uint32_t count);
    // The indirect call of the record's handler, the record its first argument.
    LirIns* callCache(const HelperSignature& kind, PropertyCacheWords* record, std::initializer_list<LirIns*> rest);
    BindingCacheStore* m_cacheStore = nullptr;  // the pool's, fetched at the first cached site
    InlineCacheList m_callCaches;
    InlineCacheList m_getCaches;
    InlineCacheList m_setCaches;

    // Exception handlers and the objects made for them (LirTranslatorHandlers.cpp).
    // Arms the method's exception frame and saves the jump context the throws come back to.
    void beginHandlers(Verifier* verifier);
    // Stores the position into the saved-position cell unless it holds it already.
    void savePosition(uint32_t offset, bool always);
    void endTryBeforeReturn();
    // The catch dispatch at the method's end: the handler for the saved position, then its block.
    void writeCatchDispatch(FrameState* state);
    // newcatch, newactivation and newclass.
    void lowerScopeObject(FrameState* state, uint8_t opcode, uint32_t operand, Traits* type);
    ExceptionHandlerTable* m_handlers = nullptr;
    LirIns* m_positionCell = nullptr;  // null without handlers
    LirIns* m_exceptionFrame = nullptr;
    uint32_t m_lastPosition = 0;
    std::vector<LirIns*> m_catchEntries;
    // Early-bound calls, accessor calls, construction and builtin shortcuts (LirTranslatorCalls.cpp).
    // Frame index i in the native form of a parameter type, converted when its cell holds another.
    LirIns* argumentAs(FrameState* state, uint32_t i, Traits* type);
    // The callee's native argument words: the receiver at frame index receiver, then argc
    // arguments, each in the form of its parameter in sig (untyped past the declared ones).
    // receiverValue, when given, is the receiver element instead of frame index receiver's.
    LirIns* argumentBlock(FrameState* state, uint32_t receiver, uint32_t argc, MethodSignature* sig,
                          LirIns* receiverValue = nullptr);
    // The binding called over the block; the result in resultType's form goes to frame index to.
    void callEarly(LirIns* binding, LirIns* block, uint32_t argc, Traits* resultType, uint32_t to, bool keep);
    // The same, the binding's native entry called directly once it has one.
    void enterBinding(LirIns* binding, LirIns* block, uint32_t argc, Traits* resultType, uint32_t to);
    // The binding's method, read from it.
    LirIns* bindingMethod(LirIns* binding);
    // The method's native entry, or the call helper of the same type while it has none.
    LirIns* entryOrHelper(LirIns* method, Traits* resultType);
    // The entry called over the argument block; the result in resultType's form.
    LirIns* enterDirect(LirIns* entry, LirIns* binding, LirIns* block, uint32_t argc, Traits* resultType);
    void callInterface(FrameState* state, MethodInfo* method, uint32_t receiver, uint32_t argc, Traits* resultType,
                       bool keep);
    void lowerCallSuper(FrameState* state, uint8_t opcode, uint32_t index, uint32_t argc, Traits* base);
    void lowerSuperProperty(FrameState* state, uint8_t opcode, uint32_t index, uint32_t count, Traits* base);
    void lowerConstructSuper(FrameState* state, uint32_t argc, Traits* base);
    void lowerConstructProp(FrameState* state, uint32_t index, uint32_t argc, Traits* type);
    // construct of a value whose type is a known class; false for any other constructor.
    bool emitConstruct(FrameState* state, uint32_t argc);
    bool lowerAccessorCall(FrameState* state, uint8_t opcode, uint32_t index, uint32_t count, Traits* type);
    // A function held in an untyped slot of a typed receiver (a script's global functions)
    // called in its typed form while the slot holds a closure of the method expected there;
    // false where the site does not qualify (LirTranslatorSlotFunctionCalls.cpp).
    LirIns* virtualBindingOf(FrameState* state, uint32_t receiver, uint32_t id);
    LirIns* interfaceBindingOf(FrameState* state, uint32_t receiver, MethodInfo* method);
    bool lowerSlotFunctionCall(FrameState* state, uint8_t opcode, uint32_t index, uint32_t argc);
    // The pool's one closure method of that name whose signature is resolved, else null.
    MethodInfo* closureNamed(const String* name);
    std::vector<MethodInfo*> m_closures;  // the pool's closure methods, gathered at the first ask
    bool m_closuresGathered = false;
    // A call of a builtin native replaced by a helper or inline code; true when it wrote the call.
    bool tryBuiltinShortcut(FrameState* state, uint32_t argc, Traits* resultType, MethodInfo* method);
    // Names with run-time parts, elements by a numeric index and the other name operations
    // (LirTranslatorIndexed.cpp).
    enum class IndexForm : uint8_t { kNone, kInt, kUint, kNumber };
    // The pool's entry of index, run-time parts included; null for a bad index.
    const Multiname* poolEntry(uint32_t index) const;
    // The entry itself without run-time parts, else a native-stack block the fill helper resolves
    // from the parts whose name (or namespace) is at frame index top.
    LirIns* resolvedName(FrameState* state, const Multiname* entry, uint32_t top, bool deleting);
    IndexForm indexFormAt(FrameState* state, uint32_t i) const;
    // An index value in its narrowest native form; no form for an index that is not numeric.
    struct ElementIndex {
        LirIns* value = nullptr;
        IndexForm form = IndexForm::kNone;
    };
    ElementIndex narrowIndex(FrameState* state, uint32_t i);
    // The element helpers by the index's form; nameIndex is the index's frame cell, read as an
    // atom when the index has no numeric form.
    LirIns* indexedRead(FrameState* state, LirIns* object, LirIns* entry, ElementIndex index, uint32_t nameIndex);
    void indexedWrite(FrameState* state, LirIns* object, LirIns* entry, ElementIndex index, uint32_t nameIndex,
                      LirIns* value);
    // o[index] read into the receiver's cell, and o[index] = value: in place where the receiver
    // and index allow it, else through the helpers.
    void getElement(FrameState* state, uint32_t object, ElementIndex index, uint32_t nameIndex, LirIns* entry,
                    Traits* type);
    void setElement(FrameState* state, uint32_t object, ElementIndex index, uint32_t nameIndex, uint32_t value,
                    LirIns* entry);
    // getproperty, setproperty, initproperty and the property calls by a name with run-time parts.
    void lowerRuntimeNameProperty(FrameState* state, uint8_t opcode, uint32_t index, uint32_t count, Traits* type);
    // deleteproperty, getdescendants, getsuper and setsuper, by any name.
    void lowerNameOperation(FrameState* state, uint8_t opcode, uint32_t index, uint32_t count);
    // The type the verifier gives a getsuper result: the base type's binding of a plain name.
    static Traits* superResultType(Traits* base, const Multiname& name);

    // instanceof, and callsuper, callsupervoid and constructprop by a name with run-time parts
    // (LirTranslatorLateCalls.cpp); false for any other instruction or name.
    void lowerInstanceOf(FrameState* state);
    bool lowerRuntimeNameCall(FrameState* state, uint8_t opcode, uint32_t index, uint32_t argc, Traits* type);
    // The receiver at frame index receiver and the argc arguments on top, in one native-stack
    // block of atoms (the name parts between them left out).
    LirIns* receiverAndArguments(FrameState* state, uint32_t receiver, uint32_t argc);

    // Typed interface calls and the early construction of a known class
    // (LirTranslatorEarlyCalls.cpp); false when the call keeps the atom path.
    bool callInterfaceTyped(FrameState* state, MethodInfo* method, uint32_t receiver, uint32_t argc, Traits* resultType,
                            bool keep);
    bool lowerEarlyConstruct(FrameState* state, uint32_t argc, Traits* classType);
    MethodSignature* earlyConstructSignature(Traits* classType, uint32_t argc);
    void emitEarlyConstruct(FrameState* state, uint32_t at, uint32_t argc, Traits* classType, MethodSignature* sig,
                            LirIns* constructor, const std::function<LirIns*()>& generic);
    // Array and vector elements by an int or uint index in place (LirTranslatorElements.cpp);
    // false when the receiver, index or value has no inline form (or the engine's option is off).
    enum class ElementKind : uint8_t { kNone, kArray, kObjectVector, kIntVector, kUintVector, kDoubleVector };
    // The receiver's kind at frame index object; a numeric vector only for its element's storage.
    ElementKind elementKindOf(FrameState* state, uint32_t object, uint8_t elementStorage) const;
    // What an in-place access computed on the way to the element's address, for the Array
    // append; with pastLength set, an index at or past the length branches there instead of slow.
    struct ElementParts {
        LirIns* at = nullptr;      // the index within the list
        LirIns* length = nullptr;  // the list's length
        std::vector<LirIns*>* pastLength = nullptr;
    };
    LirIns* checkedStore(LirIns* object, int32_t storeOffset, int32_t checkOffset, LirIns* length,
                         std::vector<LirIns*>& slow);
    LirIns* listKeyImm();
    LirIns* scaledIndex(LirIns* at, uint8_t log2Size);
    LirIns* inlineElementAddress(ElementKind kind, LirIns* object, LirIns* index, bool intIndex,
                                 std::vector<LirIns*>& slow, int32_t* displacement, ElementParts* parts = nullptr);
    // The read replaces the receiver's cell with the element in type's form.
    bool inlineElementRead(FrameState* state, uint32_t object, ElementIndex index, LirIns* entry, Traits* type);
    bool inlineElementWrite(FrameState* state, uint32_t object, ElementIndex index, uint32_t value, LirIns* entry);
    void inlineArrayWrite(FrameState* state, uint32_t object, ElementIndex index, uint32_t value, LirIns* entry);
    bool inlineArrayPush(FrameState* state, MethodInfo* method, uint32_t receiver, uint32_t argc, MethodSignature* sig,
                         uint32_t dispatchIndex, Traits* resultType);
    void inlineArrayAppend(LirIns* o, LirIns* index, LirIns* at, LirIns* listLength, LirIns* v, bool pushing,
                           std::vector<LirIns*>& slow);
    bool inlineArrayLength(FrameState* state, uint32_t receiver, uint32_t getterIndex, MethodSignature* sig);
    void slowUnlessExactType(FrameState* state, LirIns* object, uint32_t i, std::vector<LirIns*>& slow);
    LirIns* pointerFreeAtom(LirIns* raw, uint8_t storage, std::vector<LirIns*>& slow);
    static bool storesPointerFree(uint8_t storage);
    void slowUnlessPointerFree(LirIns* atom, std::vector<LirIns*>& slow);
    void bindBranches(std::vector<LirIns*>& branches);

    // Domain memory (LirTranslatorDomainMemory.cpp).
    void lowerDomainMemory(FrameState* state, uint8_t opcode);
    class DomainRangeFilter* m_domainFilter = nullptr;  // in the arena, from the first access on
    std::vector<LirIns*> m_domainRangeExits;            // branches waiting for the RangeError 1506 exit

    // Type tests and coercions the verifier leaves to run time (LirTranslatorTypeTests.cpp).
    // istypelate and astypelate over the class value on top of the stack.
    void lowerLateTypeTest(FrameState* state, uint8_t opcode, Traits* result);
    // Frame index i coerced through its atom to type (Namespace, void); null when not lowered.
    LirIns* coerceThroughAtom(FrameState* state, uint32_t i, Traits* type);

    // Known values carried across labels (LirTranslatorLabels.cpp).
    // Records the tracked state on an edge into the block at target, not yet placed.
    void mergeEdge(uint32_t target);
    // The tracker's state at the block starting at offset: what its edges agree on, unless it
    // is a loop head or a handler's entry, and what the verifier knows is not null.
    void placeBlockLabel(FrameState* state, uint32_t offset);
    std::map<uint32_t, LocalValueTracker::EdgeFacts*> m_edgeFacts;

    // Line records (LirTranslatorDebugLines.cpp): debugline and debugfile.
    void lowerDebugLine(const uint8_t* pc, uint8_t opcode, uint32_t operand);
    bool m_recordLines = false;  // copied from the core's debugger support
    LineRecord* m_lineRecords = nullptr;
    LineRecord* m_lastLineRecord = nullptr;
    // The prologue stores the position the code announces first, when it starts so: the debugfile
    // and debugline before this point then store nothing of their own.
    const uint8_t* m_positionStoredUntil = nullptr;
    bool positionStoredAt(const uint8_t* pc) const;
    // The method frame record and the default XML namespace it holds (LirTranslatorXmlNamespace.cpp):
    // linked in the prologue, unlinked before each return.
    void linkMethodFrame();
    void unlinkMethodFrame();
    // Holds the record's stack space to the end of the code.
    void keepMethodFrame();
    // After a replacement entry: the record takes the interpreted record's place and namespace.
    LirIns* takeInterpretedFrame(LirIns* adapted);
    // dxns and dxnslate.
    void lowerDefaultNamespace(FrameState* state, uint8_t opcode, uint32_t operand);
    LirIns* m_methodFrame = nullptr;
    // The rest array or arguments object left uncreated (LirTranslatorRest.cpp): the entry of
    // frame index index, the length read (kOp_rest_length) and the element read by a computed name (kOp_rest_element).
    static constexpr uint32_t kNoRestIndex = UINT32_MAX;
    void beginLazyRest(uint32_t index, LirIns* area, LirIns* argc);
    void lowerRestLength(FrameState* state);
    void lowerRestElement(FrameState* state, uint32_t nameIndex);
    // Keeps the entry's count and argument address to the method's end.
    void keepLazyRest();
    uint32_t m_restIndex = kNoRestIndex;
    bool m_lazyArguments = false;
    LirIns* m_restCount = nullptr;
    LirIns* m_restArguments = nullptr;

    // The entry's checks (LirTranslatorEntryChecks.cpp): the native stack against the engine's
    // limit, after the method frame is linked; the sampling hook at entry and before each return
    // when a hook was installed at translation time.
    void emitStackCheck();
    void emitSampleHookCall();
    // A replacement entry copies the interpreter's frame first: its call has been sampled on
    // entry and will be on return by the interpreter, so this code samples neither for it.
    void emitOsrFrameCopy(Verifier* verifier);
    LirIns* m_osrAdapted = nullptr;  // non-zero at run time when entered by replacement

    // Dead frame stores (LirTranslatorFrameStores.cpp): run on the finished LIR, before the back end.
    void removeDeadFrameStores(LirIns* dispatcher);
    unsigned m_deadFrameStores = 0;

    // Inline integer fast paths (LirTranslatorSpeculation.cpp), written only for short methods
    // with small frames and only when the engine enables them.
    enum class AddForm : uint8_t { kAtoms, kIntAtom, kAtomInt };
    void setSpeculate(FrameState* state);
    // x + y stored at index at as an atom: inline when both are int atoms whose sum stays one,
    // the slow helper (core, x, y) otherwise.
    void storeAtomAdd(uint32_t at, LirIns* x, LirIns* y, AddForm form, const HelperSignature& slow);
    // A branch or arithmetic-with-jump the chain wrote anew: its target is ours to set.
    static void targetIfNew(LirIns* ins, LirOpcode op, int operand, LirIns* target);
    // o[index] where the Number index is the sum or difference of two ints: the int element
    // access while the 32-bit result does not overflow, the Number one when it does. value is the
    // stored value's frame index (setproperty); false when the index has no such form.
    bool narrowedElementAccess(FrameState* state, uint8_t opcode, uint32_t object, uint32_t nameIndex, uint32_t value,
                               LirIns* entry, Traits* type);
    bool m_speculate = false;

    MethodInfo* m_method;
    MethodSignature* m_signature;
    LirConfig m_config;
    JitArena m_arena;
    LirChunkBuffer m_buffer;
    std::unique_ptr<LirPipeline> m_pipeline;
    const uint8_t* m_codeStart = nullptr;
    LirIns* m_frame = nullptr;
    LirIns* m_core = nullptr;
    LirIns* m_env = nullptr;
    // The loop-head interrupt checks waiting for the stub written at the method's end.
    std::vector<LirIns*> m_interruptChecks;
    // The null checks' branches waiting for the error exits written at the method's end.
    std::vector<LirIns*> m_nullExits;
    std::vector<LirIns*> m_undefinedExits;
    void exitIf(LirIns* condition, std::vector<LirIns*>& exits);
    LirIns* m_tags = nullptr;
    std::unique_ptr<LocalValueTracker> m_tracker;
    // intFormOfCall's rewrites in the current block: double call to its int call.
    std::unordered_map<const LirIns*, LirIns*> m_intForms;
    uint32_t m_intFormsLabels = 0;
    uint32_t m_frameSize = 0;
    bool m_failed = false;
    bool m_ended = false;
    bool m_open = true;  // the current code can fall through
    struct LabelInfo {
        LirIns* label = nullptr;
        std::vector<LirIns*> waiting;                            // branches written before the label
        std::vector<std::pair<LirIns*, uint32_t>> tableEntries;  // jump tables and entries waiting
    };
    std::map<uint32_t, LabelInfo> m_labels;
    OsrState* m_osr = nullptr;
};
