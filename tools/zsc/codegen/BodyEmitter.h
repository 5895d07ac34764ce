#pragma once

// Emits one method body: the statements and expressions of a function, a class member, a class
// initialiser or a file's top level, as ABC code with its exception table and activation traits.
// Names of the body's own function live in registers, or in activation slots when a nested
// function names them; every other name is looked up late, on the scope chain, by multiname.

#include "zsc/abc/AbcBuilder.h"
#include "zsc/abc/CodeWriter.h"
#include "zsc/lang/Ast.h"
#include "zsc/sema/Sema.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CodeGenerator;

enum class BodyKind { kScript, kFunction, kMethod, kStaticMethod, kConstructor, kClassInit };

struct BodyRequest {
    BodyKind kind = BodyKind::kFunction;
    const Node* node = nullptr;       // the kFunction (null for a made-up constructor), or the kProgram
    const ClassInfo* cls = nullptr;   // members, constructors and class initialisers
    uint32_t method = 0;              // the method record, made by the caller
    uint32_t initScopeDepth = 0;      // scopes the body finds on its chain when it starts
    // A made-up constructor hands its arguments to its base's constructor: none to Object; its
    // `passThroughArgs` parameters to an in-file base's (whose signature it copies), with the
    // elements of its rest array after them when that one takes a rest array; and to a library
    // base's, whose signature the compiler does not know, through the class's private method
    // `passHelpers[n]` that calls it with n arguments (a method is verified when first called, so
    // the counts the base refuses fail only when used). At most kMostPassedOn elements go by the
    // rest array; more are refused.
    enum class PassThrough { kNone, kFixed, kFixedAndRest, kLibrary };
    static constexpr uint32_t kMostPassedOn = 32;
    PassThrough passThrough = PassThrough::kNone;
    uint32_t passThroughArgs = 0;
    std::vector<uint32_t> passHelpers;
    bool rootClass = false;           // the constructor of the root class, which has no super
};

class BodyEmitter {
public:
    BodyEmitter(CodeGenerator& gen, AbcBuilder& abc, Diagnostics& diags, const BodyRequest& request);
    ~BodyEmitter();
    // Emits the code, adds the body to the builder and completes the method record's flags.
    void emit();
    // The body of a made-up constructor's helper: the base's constructor called with its `count`
    // arguments.
    static void superCallHelper(AbcBuilder& abc, uint32_t method, uint32_t count, uint32_t initScopeDepth);

private:
    struct Local {
        int reg = -1;       // a register, or
        uint32_t slot = 0;  // a slot of the activation, or of the catch scope in `holder`
        int holder = -1;
        std::string type;   // "*" when not annotated
        const Node* typeNode = nullptr;
    };
    struct Finally;
    struct Target {
        enum Kind { kLoop, kSwitch, kBlock, kFinally, kCatchScope } kind;
        std::vector<std::string> labels;
        std::string breakLabel, continueLabel;
        Finally* fin = nullptr;
    };
    struct Reference;

    // Declarations and the prologue.
    void collectNames(const Node& n, bool top);
    void collectCaptured(const Node& n, bool inNested);
    void declareLocal(const std::string& name, const Node* type);
    void prologue();
    void hoistFunctions(const Node& n);
    void fieldInitialisers();
    void passArgumentsToBase();
    const Node* slotType(const SlotInfo& slot) const;

    // Statements.
    // Announces the source line of the code that follows (debugline), unless the code already
    // runs at that line: since the last announcement no label was placed that a jump from
    // elsewhere could reach.
    void lineOf(const Node& n);
    void statement(const Node& n);
    void statements(const std::vector<NodePtr>& list, size_t from = 0);
    void varDecl(const Node& n);
    void ifStatement(const Node& n);
    void loop(const Node& n, std::vector<std::string> labels);
    void forIn(const Node& n, std::vector<std::string> labels);
    void switchStatement(const Node& n, std::vector<std::string> labels);
    void labelled(const Node& n);
    void jump(const Node& n, bool isBreak);
    void returnStatement(const Node& n);
    void tryStatement(const Node& n);
    void classDefinition(const Node& n);
    void exitTo(int targetIndex, const std::function<void()>& action);
    void restoreScopes();

    // Expressions: `expr` leaves one value, `effect` none.
    void expr(const Node& n);
    void effect(const Node& n);
    void number(const std::string& text);
    void identifier(const Node& n);
    void binary(const Node& n);
    // Evaluates cond and branches to label when it is false.
    void branchUnless(const Node& cond, const std::string& label);
    void unary(const Node& n);
    void call(const Node& n, bool keep);
    void construct(const Node& n);
    void assign(const Node& n, bool keep);
    void update(const Node& n, bool keep);
    void functionExpression(const Node& n);
    void typeValue(const Node* type);
    void arguments(const Node& call, size_t from);
    bool holdsBuiltinArray(const Node& receiver) const;
    const Node* declaredType(const Node& receiver) const;
    // The type of the script-level variable of that name when every declaration of it in this
    // file gives the same one; null otherwise.
    const Node* scriptVariableType(const std::string& name) const;
    mutable std::map<std::string, const Node*> m_scriptVariableTypes;  // scriptVariableType's answers
    std::set<const Node*> m_classesMade;  // the script's classes defined so far
    // Whether the body's scope starts with its receiver (instance methods and constructors).
    bool holdsReceiverScope() const;
    // Whether the body's scope starts with its local 0: the receiver, the class object of a static
    // member or a class initialiser, or the script's global.
    bool holdsOwnScope() const;

    // Places values are read from and stored to.
    Reference reference(const Node& target);
    // An int local in a register: every store to it converts, so it holds an int. Parameters
    // and the activation's slots (written by name from nested functions) may hold anything.
    bool isIntRegister(const Node& n) const;
    int pushBase(Reference& ref);  // values pushed for the place
    void load(const Reference& ref);
    void store(const Reference& ref);
    void storeAndPush(const Reference& ref, int kept);  // then the value kept in a register, if any
    void storeTop(const Node& target);  // the value on the stack into the target, popped
    void storeName(const std::string& name);
    void coerceTo(const std::string& type, const Node* typeNode);
    void pushTypeDefault(const std::string& type);
    const Local* findLocal(const std::string& name) const;
    uint32_t holderOf(const Local& local) const;  // the register of the object holding a slot

    uint32_t name(const std::string& n);
    uint32_t lateName();
    uint32_t nameOf(const Node& identOrMember);  // with its namespace for ns::name
    std::optional<uint32_t> packageQualified(const Node& member);
    uint32_t temp();
    void release(uint32_t reg);
    std::string newLabel();
    void backwardLabel(const std::string& l);
    void error(SourcePos pos, const std::string& message);

    CodeGenerator& m_gen;
    AbcBuilder& m_abc;
    Diagnostics& m_diags;
    BodyRequest m_request;
    CodeWriter m_code;
    std::vector<AbcException> m_exceptions;
    std::vector<AbcTrait> m_activationTraits;
    std::map<std::string, Local> m_locals;
    std::vector<std::map<std::string, Local>> m_catchScopes;  // catch variables, innermost last
    std::set<std::string> m_captured;
    std::vector<const Node*> m_hoisted;  // function declarations of the body
    // Declarations that use a catch variable, made where that catch scope exists: by clause.
    std::map<const Node*, std::vector<const Node*>> m_catchDeclared;
    std::vector<const Node*> m_catchClauses;  // while collecting names, innermost last
    std::vector<Target> m_targets;
    std::vector<std::string> m_pendingLabels;
    std::vector<uint32_t> m_freeTemps;
    std::vector<uint32_t> m_catchObjects;  // registers of the catch scopes pushed, innermost last
    uint32_t m_nextRegister = 1;
    int m_activation = -1;
    int m_returnRegister = -1;
    uint32_t m_scopeDepth = 0;  // scopes this body pushed and keeps (the global or the activation)
    uint32_t m_labels = 0;
    bool m_usesArguments = false;
    int m_announcedLine = 0;
    size_t m_labelsAtLine = 0;
};
