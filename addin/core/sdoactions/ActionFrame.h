#pragma once
// The interpreter's view of one running body, shared by the files that define its actions.
#include <memory>
#include <optional>
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptScopeEntry.h"

// What one running body sees.
struct ActionInterpreter::Frame {
    const uint8_t* code = nullptr;
    int32_t length = 0;
    int32_t version = 0;
    ScriptScopeEntry::Ref scope;  // innermost first
    ScriptObject* activation = nullptr;
    // The function whose body runs (it owns the code): kept while the body runs, even once
    // nothing else reaches it.
    ScriptObject* function = nullptr;
    ScriptAtom thisAtom;
    std::vector<ScriptAtom>* pool = nullptr;
    // The pool the body's last ConstantPool action gave it, while pool points at it, and where
    // that action's bytes are when its movie keeps the pool (a loop meets it again).
    std::shared_ptr<std::vector<ScriptAtom>> madePool;
    const uint8_t* madePoolAt = nullptr;
    ScriptAtom* registers = nullptr;
    std::vector<ScriptAtom>* args = nullptr;  // a function's arguments
    int32_t registerCount = 0;
    bool inFunction = false;
    bool errorDivision = false;
    int32_t skip = 0;  // WaitForFrame
    // SetTarget's choice: while targetSet, timeline actions address target's clip (none when the
    // path named nothing) and the timeline's scope entry is that clip's object.
    bool targetSet = false;
    ScriptObjectHandle* target = nullptr;
    int32_t timelineSlot = -1;

    // A range of the code that runs as one piece: the whole body, a with block, or one block of a
    // try. Blocks nest: the innermost is last. A position outside the innermost block ends it.
    enum class BlockKind : uint8_t { kBody, kWith, kTry, kCatch, kFinally };
    struct Block {
        BlockKind kind = BlockKind::kBody;
        int32_t start = 0;
        int32_t end = 0;
        // A try's layout and what its blocks need.
        int32_t tryStart = 0, catchStart = 0, finallyStart = 0, after = 0;
        bool hasCatch = false;
        bool hasFinally = false;
        int32_t catchRegister = -1;
        bool scoped = false;  // a catch block's scope entry is on the chain
        const ScriptString* catchName = nullptr;
        size_t stackDepth = 0;
        // While the finally block runs for a throw, a return or a jump out: what left the guarded
        // blocks, and the thrown and returned values it goes on with afterwards.
        Outcome left{kFell, 0};
        ScriptAtom thrown;
        ScriptAtom returned;
    };
    std::vector<Block> blocks;
    // The position the body goes on at; a call saves its next action here.
    int32_t pos = 0;

    // A called body's own state: its registers and arguments, and what the call restores.
    struct Call {
        explicit Call(ActionInterpreter* in, SecurityContext* context) : in(in, context) {}
        // The body runs as code of its own context.
        InContext in;
        std::vector<ScriptAtom> registers;
        std::vector<ScriptAtom> args;
        int32_t savedVersion = 0;
        size_t stackDepth = 0;
        bool outerCollectable = false;
        ScriptObject* outerFunction = nullptr;
        bool construct = false;
        // The caller's record timeline, while the body addresses the clip of its closure.
        std::optional<ScriptThreadHandle*> savedRecord;
    };
    std::unique_ptr<Call> call;

    // A timeline's block: what it restores when it ends, its own registers and pool, and for a
    // block a Call runs, the frame's blocks with this one's index among them.
    struct Timeline {
        static constexpr int32_t kRegisters = 4;
        explicit Timeline(ActionInterpreter* in, SecurityContext* context) : in(in, context) {}
        InContext in;
        ScriptThreadHandle* savedRecord = nullptr;
        int32_t savedVersion = 0;
        ScriptAtom registers[kRegisters];
        std::vector<ScriptAtom> pool;
        std::vector<ActionRecord> called;
        size_t calledIndex = 0;
    };
    std::unique_ptr<Timeline> timeline;
};
