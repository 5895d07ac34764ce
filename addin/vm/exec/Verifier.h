#pragma once
// Checks one method's bytecode before it first runs: infers a type for every local, scope entry
// and stack entry at every instruction, binds names, properties and calls early where the types
// allow it, and hands every accepted instruction to a chain of code writers. Two passes: the
// first merges the states at block starts to a fixed point, the second walks the blocks once in
// address order with those final states and drives the caller's writer. A refused method ends
// with a VerifyError thrown by long jump, so the caller runs verify inside an exception frame
// and destroys the verifier after it returns or catches; verify itself keeps no object with a
// destructor on its stack.
//
// States are sized by what the body can reach: no stack or scope stack grows deeper than the
// body has instructions, so both are capped by the code length whatever the header declares;
// locals are not (one short instruction names any of them), so a frame whose values alone exceed
// the states' budget is refused; a block's state holds only the depths it starts with; and all
// block states together are held to the same budget.

#include <cstdint>

#include "vm/exec/RestUseFilter.h"
#include "vm/exec/ScopeCaptureFilter.h"
#include "vm/opcodes/OpcodeTable.h"

class AbcPool;
class BlockStateTable;
class ExceptionHandlerTable;
class FrameState;
class MethodInfo;
class MethodSignature;
class Multiname;
class ScopeTypeChain;
class Traits;
class VerifyEnvironment;
class ZvmCore;
struct FrameValue;

// The ids of the errors the verifier throws: VerifyErrors unless said otherwise.
enum VerifierErrorId : int32_t {
    kVerifyNoBody = 1001,                  // no method body
    kVerifyAmbiguousName = 1008,           // an ambiguous name (ReferenceError for types, TypeError for properties)
    kVerifyIllegalOpcode = 1011,           // illegal opcode
    kVerifyBeyondCodeEnd = 1012,           // instruction or case table beyond the code end
    kVerifyNoScope = 1013,                 // a scope search without any scope
    kVerifyNoDxns = 1015,                  // dxns without SET_DXNS
    kVerifyScopeOverflow = 1017,           // scope stack overflow
    kVerifyScopeUnderflow = 1018,          // scope stack underflow
    kVerifyBadScopeIndex = 1019,           // bad scope index
    kVerifyFallsOffEnd = 1020,             // code falls off the end
    kVerifyBadTarget = 1021,               // bad branch target, or overlapping runs
    kVerifyStackOverflow = 1023,           // stack overflow
    kVerifyStackUnderflow = 1024,          // stack underflow
    kVerifyBadLocal = 1025,                // bad local index
    kVerifyBadSlot = 1026,                 // bad slot
    kVerifyBadMethodIndex = 1027,          // bad method index
    kVerifyStackMismatch = 1030,           // stack depth mismatch at a merge
    kVerifyScopeMismatch = 1031,           // scope depth mismatch at a merge
    kVerifyBadPoolIndex = 1032,            // bad constant pool index
    kVerifyNoBaseType = 1035,              // super access without a base type
    kVerifyNoDeclarer = 1039,              // no declaring type
    kVerifyBadSlotAccess = 1051,           // slot access on an unknown or foreign type
    kVerifyBadHandlerRange = 1054,         // bad exception range
    kVerifyWrongType = 1058,               // operand of the wrong type
    kVerifyBadClassIndex = 1060,           // bad class index
    kVerifyArgumentCount = 1063,           // wrong argument count for an early-bound method
    kVerifyWithMismatch = 1068,            // with-scope mismatch at a merge
    kVerifyCallMethod = 1072,              // callmethod with method id 0
    kVerifyAttributeName = 1078,           // wrong kind of multiname
    kVerifyNoScopeChain = 1101,            // no declaring scope
    kVerifyMalformed = 1107,               // malformed data
    kVerifyNoReceiverType = 1109,          // callstatic target without receiver type
    kVerifyNotAllowed = 1113,              // newactivation or newcatch not allowed
    kVerifyGlobalSlotWithoutScope = 1114,  // setglobalslot without any scope
    kVerifyHasnext2SameLocal = 1124,       // hasnext2 with one local for both operands
};

class Verifier {
public:
    // MethodInfo flag: the rest array is read only through its length and by index.
    static constexpr uint32_t kLazyRest = 0x4000000;
    static constexpr uint32_t kMaxU30Operand = 0x3FFFFFFF;
    static constexpr uint32_t kMaxFrameSize = 0x7FFFFFF;
    // The values all block states together may hold (256 MiB of states), and the most one frame
    // may have; a body that needs more is refused with 1107.
    static constexpr uint64_t kMaxBlockStateValues = uint64_t{1} << 24;

    // The method's signature must be resolved.
    Verifier(MethodInfo* method, MethodSignature* signature, VerifyEnvironment* env);
    virtual ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    // Returns when the method is accepted; throws a VerifyError otherwise.
    void verify(CodeWriter* writer);

    // What writers ask during a pass.
    virtual const uint8_t* handlerRangeStart() const { return m_handlerStart; }
    virtual const uint8_t* handlerRangeEnd() const { return m_handlerEnd; }
    virtual bool isBlockStart(const uint8_t* pc) const;
    virtual uint32_t blockCount() const;
    virtual bool handlerEdgeSeen() const { return m_handlerEdgeSeen != 0; }
    virtual FrameState* blockStateAt(const uint8_t* pc) const;

    // The handlers read from the body (null without any); they belong to the method once the
    // method records can hold them.
    ExceptionHandlerTable* exceptionHandlers() const { return m_handlers; }
    // Whether the byte has a typing rule of its own (every instruction of the opcode table does).
    static bool hasRule(uint8_t opcode);
    // The sizes the states were made with.
    uint32_t stateStackSize() const { return m_stackCap; }
    uint32_t stateScopeSize() const { return m_scopeCap; }

private:
    // ---- Passes and control flow (Verifier.cpp).
    // Reads the body header without refusing anything; the size the states will have.
    uint32_t readHeader();
    void checkLimits();
    void parseExceptionHandlers();
    void widenHandlerRange(int32_t from, int32_t to);
    void initFrameState();
    const uint8_t* verifyBlock(const uint8_t* start);
    void checkTarget(const uint8_t* from, const uint8_t* to, bool handlerEdge);
    // A branch target as an offset from the code start; 1021 outside the code.
    void checkTargetOffset(const uint8_t* from, int64_t offset);
    bool mergeState(FrameState* target);
    Traits* commonBase(Traits* a, Traits* b);
    void addToWorklist(FrameState* state);
    FrameState* newState(uint32_t scopeCapacity, uint32_t stackCapacity);
    void handlerEdges(const uint8_t* pc);
    void checkStack(uint32_t pop, uint32_t push);
    [[noreturn]] void fail(int32_t errorId);
    [[noreturn]] void typeError(int32_t errorId);
    [[noreturn]] void referenceError(int32_t errorId);

    // ---- Typing rules (VerifierOpcodes.cpp): one per row of the opcode table, rule_<mnemonic>,
    // reached by a switch over the rows (which the compiler turns into a jump table and may
    // inline into); rows that share a rule call one verify<Family>. kRules lists them by byte.
    struct Instruction {
        const uint8_t* pc;
        const uint8_t* next;  // the pc after the instruction's operands
        uint32_t imm30;
        int32_t imm24;
        uint32_t imm30b;
        uint8_t op;
        uint8_t imm8;
    };
    void verifyInstruction(const Instruction& in);
    using Rule = void (Verifier::*)(const Instruction&);
    static const Rule kRules[256];
#define ZVM_VERIFIER_RULE_DECLARATION(code, name, ...) void rule_##name(const Instruction& in);
#define ZVM_VERIFIER_NO_RULE_DECLARATION(code, thr)
    ZVM_OPCODE_TABLE(ZVM_VERIFIER_RULE_DECLARATION, ZVM_VERIFIER_NO_RULE_DECLARATION)
#undef ZVM_VERIFIER_RULE_DECLARATION
#undef ZVM_VERIFIER_NO_RULE_DECLARATION
    void illegalOpcode(const Instruction& in);
    void verifyNop(const Instruction& in);
    void verifySuperProperty(const Instruction& in);
    void verifyMarker(const Instruction& in);
    void verifyDebugRecord(const Instruction& in);
    void verifyCompareBranch(const Instruction& in);
    void verifyBooleanBranch(const Instruction& in);
    void verifyPushScope(const Instruction& in);
    void verifyEnumeration(const Instruction& in);
    void verifyPushShortInt(const Instruction& in);
    void verifyPushConstant(const Instruction& in);
    void verifyPushPoolNumber(const Instruction& in);
    void verifyDomainLoad(const Instruction& in);
    void verifyDomainStore(const Instruction& in);
    void verifyCallSuper(const Instruction& in);
    void verifyCallProperty(const Instruction& in);
    void verifySignExtension(const Instruction& in);
    void verifyNameOperation(const Instruction& in);
    void verifyFindProperty(const Instruction& in);
    void verifySetProperty(const Instruction& in);
    void verifyGetLocal(const Instruction& in);
    void verifySetLocal(const Instruction& in);
    void verifySlot(const Instruction& in);
    void verifyGlobalSlot(const Instruction& in);
    void verifyToString(const Instruction& in);
    void verifyConversion(const Instruction& in);
    void verifyNumberUnary(const Instruction& in);
    void verifyIncrementLocal(const Instruction& in);
    void verifyIntUnary(const Instruction& in);
    void verifyNumberBinary(const Instruction& in);
    void verifyIntBinary(const Instruction& in);
    void verifyBooleanBinary(const Instruction& in);
    void verifyRelational(const Instruction& in);
    Traits* builtin(int32_t code) const;
    Traits* nullType();
    bool isValueType(const Traits* t) const;
    bool isNonNullable(const Traits* t) const;
    static uint16_t storageOf(const Traits* t);
    // Typed exactly as the builtin type of the code (any never is).
    bool hasExactType(const FrameValue& v, int32_t code) const;
    void setType(FrameValue& v, Traits* t, bool notNull);
    void push(Traits* t, bool notNull);
    void pushVt(Traits* t);
    void pop(uint32_t n);
    void copyValue(FrameValue& to, const FrameValue& from);
    void convert(uint32_t index, Traits* t);
    void nullCheck(uint32_t index);
    void checkLocal(uint32_t index);
    // A multiname of the pool, after the index check (1032).
    void readMultiname(uint32_t index, Multiname& mn);
    static uint32_t runtimeParts(const Multiname& mn);
    enum AttributeCheck : uint8_t { kNoAttributeCheck, kAttributeFirst, kAttributeLast };
    // A multiname operand and the stack it needs: fixedPops (the object, deepest, and what sits
    // above the run-time parts) plus its run-time parts popped, pushes pushed, the run-time parts'
    // types, and (before or after them) no attribute name (1078). Returns how many values the
    // instruction pops.
    uint32_t readNameOperand(uint32_t index, Multiname& mn, uint32_t fixedPops, uint32_t pushes,
                             AttributeCheck attribute);
    // The run-time parts' types (1058); `above` values of the instruction sit over them.
    void rtCheck(const Multiname& mn, uint32_t above);
    void checkPoolIndex(uint32_t index, uint32_t count);
    Traits* slotTypeOf(Traits* t, uint32_t slot);
    void checkSlotAccess(Traits* t);
    Traits* outerScopeType(uint32_t index) const;
    // The method's declaring scope, or its declaring type's.
    ScopeTypeChain* declaringScope() const;
    uint32_t outerScopeCount() const;

    // ---- Early binding (VerifierBinding.cpp).
    Traits* resolveTypeName(uint32_t index);
    uintptr_t bindingOf(Traits* t, const Multiname& mn);
    Traits* propertyType(Traits* t, uintptr_t binding);
    void coerceReceiverToDeclarer(uint32_t frameIndex);
    void coerceArguments(MethodInfo* m, uint32_t argc);
    void emitFindProperty(const uint8_t* pc, uint8_t opcode, uint32_t index, const Multiname& mn);
    void emitGetProperty(const uint8_t* pc, uint32_t index, const Multiname& mn);
    void emitSetProperty(const uint8_t* pc, uint8_t opcode, uint32_t index, const Multiname& mn);
    void emitCallProperty(const uint8_t* pc, uint8_t opcode, uint32_t index, uint32_t argc, const Multiname& mn);
    // The call of a method binding b of the receiver type r by dispatch index, after Math's and
    // String's "_" forms have stood in where the argument types allow; false when the argument
    // count is outside the method's range.
    bool emitCallMethodBinding(const uint8_t* pc, uint8_t opcode, uint32_t argc, const Multiname& mn, Traits* r,
                               uintptr_t b);
    // A class called with one argument through a slot as the conversion to its instance type;
    // false for other classes.
    bool emitCallClassCoercion(const uint8_t* pc, uint8_t opcode, Traits* r, uintptr_t b);
    // The "_" form of a method that stands in for it in calls with these arguments, or 0.
    uintptr_t underscoreBinding(Traits* r, const Multiname& mn, uint32_t receiver, uint32_t argc);
    void emitGetGlobalScope(const uint8_t* pc);
    MethodInfo* methodOfBinding(Traits* t, uintptr_t binding);
    // The initializer of the script that defines the name; null for none, or for more than one.
    MethodInfo* findScript(const Multiname& mn);

    const uint8_t* m_codeStart = nullptr;
    uint32_t m_codeLength = 0;
    const uint8_t* m_codeEnd = nullptr;
    // Behind the code: the exception table's count.
    const uint8_t* m_handlersPos = nullptr;
    const uint8_t* m_handlerStart = nullptr;
    const uint8_t* m_handlerEnd = nullptr;
    MethodInfo* m_method;
    MethodSignature* m_signature;
    AbcPool* m_pool;
    CodeWriter* m_writer = nullptr;
    FrameState* m_worklist = nullptr;
    VerifyEnvironment* m_env;
    BlockStateTable* m_blocks = nullptr;
    FrameState* m_state = nullptr;
    ExceptionHandlerTable* m_handlers = nullptr;
    uint8_t m_secondPass = 0;
    uint8_t m_handlerEdgeSeen = 0;
    uint8_t m_headerValid = 0;
    ZvmCore* m_core;
    // The header as declared, and the sizes the states get.
    uint32_t m_maxStack = 0;
    uint32_t m_localCount = 0;
    uint32_t m_initScope = 0;
    uint32_t m_maxScopeDepth = 0;
    uint32_t m_stackCap = 0;
    uint32_t m_scopeCap = 0;
    uint32_t m_paramCount = 0;
    uint64_t m_blockValues = 0;
    NullCodeWriter m_nullWriter;
    RestUseFilter m_restFilter;
    ScopeCaptureFilter m_scopeFilter;
};
