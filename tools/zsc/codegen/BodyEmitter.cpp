#include "zsc/codegen/BodyEmitter.h"

#include "zsc/codegen/CodeGenerator.h"
#include "zsc/codegen/ConstantValue.h"
#include "vm/opcodes/OpcodeTable.h"

#include <algorithm>
#include <map>

namespace {

// Where the exits of one try statement meet: the finally code runs, then the register says which
// exit to take on (0 falls through, 1 throws the caught value again, 2 and up are the jumps and
// returns that left through it).
constexpr uint32_t kExitNormally = 0;
constexpr uint32_t kExitRethrow = 1;
constexpr uint32_t kFirstExit = 2;

const std::map<std::string, uint8_t>& binaryOpcodes() {
    static const std::map<std::string, uint8_t> table = {
        {"+", kOp_add},          {"-", kOp_subtract},       {"*", kOp_multiply},     {"/", kOp_divide},
        {"%", kOp_modulo},       {"<<", kOp_lshift},        {">>", kOp_rshift},      {">>>", kOp_urshift},
        {"&", kOp_bitand},       {"|", kOp_bitor},          {"^", kOp_bitxor},       {"==", kOp_equals},
        {"!=", kOp_equals},      {"===", kOp_strictequals}, {"!==", kOp_strictequals}, {"<", kOp_lessthan},
        {"<=", kOp_lessequals},  {">", kOp_greaterthan},    {">=", kOp_greaterequals}, {"instanceof", kOp_instanceof},
        {"in", kOp_in},          {"is", kOp_istypelate},    {"as", kOp_astypelate},
    };
    return table;
}

bool isLoopKind(NodeKind k) {
    return k == NodeKind::kFor || k == NodeKind::kWhile || k == NodeKind::kDoWhile || k == NodeKind::kForIn;
}

std::string typeText(const Node* type) { return type ? type->text : "*"; }

// Whether a function inside `n` names `name`.
bool closureNames(const Node& n, const std::string& name, bool inNested) {
    if (inNested && n.kind == NodeKind::kIdent && n.aux.empty() && n.text == name) return true;
    bool nested = inNested || n.kind == NodeKind::kFunction;
    for (const NodePtr& k : n.kids)
        if (k && closureNames(*k, name, nested)) return true;
    return false;
}



// What the code generator does not turn into code yet, as its messages name it.
std::string unsupported(const Node& n) {
    switch (n.kind) {
    case NodeKind::kPackage: return "a package belongs at the top of a file";
    default: return std::string("'") + nodeKindName(n.kind) + "' is not supported by the code generator yet";
    }
}

}  // namespace

struct BodyEmitter::Finally {
    uint32_t reg = 0;
    std::string start;
    std::vector<std::function<void()>> exits;
};

struct BodyEmitter::Reference {
    enum Kind { kRegister, kSlot, kName, kMember, kIndex, kSuper } kind = kName;
    int reg = -1;      // kRegister: the register; kSlot: the register of the slot's object
    uint32_t slot = 0;
    uint32_t name = 0;
    std::string type = "*";
    const Node* typeNode = nullptr;
    const Node* object = nullptr;
    const Node* key = nullptr;
    bool readWrite = false;  // kIndex: the key waits in keyTemp
    int keyTemp = -1;
};

BodyEmitter::BodyEmitter(CodeGenerator& gen, AbcBuilder& abc, Diagnostics& diags, const BodyRequest& request)
    : m_gen(gen), m_abc(abc), m_diags(diags), m_request(request) {}

BodyEmitter::~BodyEmitter() = default;

void BodyEmitter::error(SourcePos pos, const std::string& message) { m_diags.error(pos, message); }

uint32_t BodyEmitter::name(const std::string& n) { return m_gen.names().reference(n); }
uint32_t BodyEmitter::lateName() { return m_gen.names().runtimeName(); }

// `a.b.C` where a.b is a package the file knows: the name C in that package, found as one name.
std::optional<uint32_t> BodyEmitter::packageQualified(const Node& member) {
    if (member.kind != NodeKind::kMember || !member.aux.empty()) return std::nullopt;
    std::string dotted;
    const Node* at = member.kids[0].get();
    while (at->kind == NodeKind::kMember && at->aux.empty()) {
        dotted = "." + at->text + dotted;
        at = at->kids[0].get();
    }
    if (at->kind != NodeKind::kIdent || !at->aux.empty() || findLocal(at->text)) return std::nullopt;
    dotted = at->text + dotted;
    if (!m_gen.names().isPackage(dotted)) return std::nullopt;
    return m_abc.qname(m_abc.ns(kNsPackage, dotted), member.text);
}

uint32_t BodyEmitter::nameOf(const Node& n) {
    return n.aux.empty() ? name(n.text) : m_gen.names().qualified(n.aux, n.text, n.pos);
}

uint32_t BodyEmitter::temp() {
    if (!m_freeTemps.empty()) {
        uint32_t r = m_freeTemps.back();
        m_freeTemps.pop_back();
        return r;
    }
    return m_nextRegister++;
}

void BodyEmitter::release(uint32_t reg) {
    m_code.op(kOp_kill, reg);
    m_freeTemps.push_back(reg);
}

std::string BodyEmitter::newLabel() { return "L" + std::to_string(m_labels++); }

void BodyEmitter::backwardLabel(const std::string& l) {
    m_code.label(l);
    m_code.op(kOp_label);
}

namespace {

void getLocal(CodeWriter& code, uint32_t reg) {
    if (reg < 4) code.op(uint8_t(kOp_getlocal_0 + reg));
    else code.op(kOp_getlocal, reg);
}

void setLocal(CodeWriter& code, uint32_t reg) {
    if (reg < 4) code.op(uint8_t(kOp_setlocal_0 + reg));
    else code.op(kOp_setlocal, reg);
}

}  // namespace

// ---- declarations and the prologue ----

void BodyEmitter::declareLocal(const std::string& n, const Node* type) {
    if (type) m_gen.typeName(type);  // reports an unknown type
    if (m_locals.count(n)) return;
    Local l;
    l.reg = int(m_nextRegister++);
    l.type = typeText(type);
    l.typeNode = type;
    m_locals.emplace(n, l);
}

void BodyEmitter::collectNames(const Node& n, bool top) {
    switch (n.kind) {
    case NodeKind::kVarDecl:
        if (!top)
            for (const NodePtr& b : n.kids) declareLocal(b->text, b->type.get());
        return;
    case NodeKind::kFunction:
    case NodeKind::kClass:
    case NodeKind::kInterface:
        return;
    default: break;
    }
    bool statements = holdsStatements(n.kind);
    for (size_t i = 0; i < n.kids.size(); ++i) {
        const Node* k = n.kids[i].get();
        if (!k) continue;
        if (k->kind == NodeKind::kFunction && statements && !k->text.empty()) {
            // One that uses a catch variable is made in the innermost clause whose variable it
            // uses, once that catch scope exists; the others at the start of the body.
            const Node* clause = nullptr;
            for (auto it = m_catchClauses.rbegin(); it != m_catchClauses.rend() && !clause; ++it) {
                if (closureNames(*k, (*it)->text, true)) clause = *it;
            }
            if (clause) {
                m_catchDeclared[clause].push_back(k);
            } else {
                m_hoisted.push_back(k);
            }
            if (!top) declareLocal(k->text, nullptr);
            continue;
        }
        // Expressions declare nothing.
        if (k->kind == NodeKind::kExprStmt || k->kind == NodeKind::kReturn || k->kind == NodeKind::kThrow) continue;
        if (k->kind == NodeKind::kCatch) m_catchClauses.push_back(k);
        collectNames(*k, top);
        if (k->kind == NodeKind::kCatch) m_catchClauses.pop_back();
    }
}

void BodyEmitter::collectCaptured(const Node& n, bool inNested) {
    if (inNested && n.kind == NodeKind::kIdent && n.aux.empty()) m_captured.insert(n.text);
    if (!inNested && n.kind == NodeKind::kIdent && n.aux.empty() && n.text == "arguments") m_usesArguments = true;
    bool nested = inNested || n.kind == NodeKind::kFunction;
    for (const NodePtr& k : n.kids)
        if (k) collectCaptured(*k, nested);
    for (const NodePtr& k : n.meta)
        if (k) collectCaptured(*k, nested);
}

void BodyEmitter::prologue() {
    const BodyKind kind = m_request.kind;
    AbcMethod& method = m_abc.methodAt(m_request.method);
    const Node* fn = m_request.node;

    if (kind == BodyKind::kScript) {
        m_code.op(kOp_getlocal_0).op(kOp_pushscope);
        m_scopeDepth = 1;
        collectNames(*fn, true);
        hoistFunctions(*fn);
        return;
    }
    // A static initialiser or method names the class's other statics: the class object (its
    // receiver) goes on its scope, which the class's captured scope does not hold. An instance
    // member's code names the instance's members without `this.`: the instance goes first on its
    // scope.
    if (holdsOwnScope()) {
        m_code.op(kOp_getlocal_0).op(kOp_pushscope);
        m_scopeDepth = 1;
    }
    if (kind == BodyKind::kClassInit || !fn) {
        m_nextRegister = 1 + uint32_t(method.params.size()) + ((method.flags & kMethodNeedRest) != 0 ? 1 : 0);
        if (kind == BodyKind::kConstructor) {
            if (!m_request.rootClass) passArgumentsToBase();
            fieldInitialisers();
        }
        return;
    }

    // Parameters, then the rest array or the arguments object, then the body's names.
    const Node& params = *fn->kids[0];
    const Node* rest = nullptr;
    for (const NodePtr& p : params.kids) {
        if (p->has(kFlagRest)) {
            rest = p.get();
            continue;
        }
        Local l;
        l.reg = int(m_nextRegister++);
        // Typed as declared: the call coerces the argument, and each store converts as it does
        // for a typed local.
        l.type = typeText(p->type.get());
        l.typeNode = p->type.get();
        m_locals[p->text] = l;
    }
    if (fn->kids[1]) collectCaptured(*fn->kids[1], false);
    if (rest) {
        m_locals[rest->text] = Local{int(m_nextRegister++), 0, -1, "*"};
    } else if (m_usesArguments && !m_locals.count("arguments")) {
        method.flags |= kMethodNeedArguments;
        m_locals["arguments"] = Local{int(m_nextRegister++), 0, -1, "*"};
    }
    std::map<std::string, Local> params_ = m_locals;
    if (fn->kids[1]) collectNames(*fn->kids[1], false);

    // Names a nested function uses live in the activation, found there by name. A trait is
    // named by one namespace, the public one, which every reference's open set holds (the loader
    // refuses a namespace set there, 1033).
    std::vector<std::pair<std::string, int>> copied;
    for (auto& [n, l] : m_locals) {
        if (!m_captured.count(n)) continue;
        uint32_t slot = uint32_t(m_activationTraits.size() + 1);
        // Typed as declared: a nested function stores by name, and the slot's type converts.
        uint32_t type = l.type != "*" && l.typeNode != nullptr ? m_gen.typeName(l.typeNode) : 0;
        m_activationTraits.push_back(AbcTrait::slot(m_abc.qname(m_abc.ns(kNsPackage, ""), n), type, {}, slot));
        if (params_.count(n)) copied.emplace_back(n, l.reg);
        l.reg = -1;
        l.slot = slot;
    }
    if (!m_activationTraits.empty()) {
        method.flags |= kMethodNeedActivation;
        m_activation = int(m_nextRegister++);
        m_code.op(kOp_newactivation).op(kOp_dup);
        setLocal(m_code, uint32_t(m_activation));
        m_code.op(kOp_pushscope);
        ++m_scopeDepth;
        for (auto& [n, reg] : copied) {
            getLocal(m_code, uint32_t(m_activation));
            getLocal(m_code, uint32_t(reg));
            m_code.op(kOp_setslot, m_locals[n].slot);
        }
    }
    // Typed registers start at their type's value, as typed slots do.
    for (auto& [n, l] : m_locals) {
        if (l.reg < 0 || params_.count(n) || l.type == "*" || l.type == "void") continue;
        pushTypeDefault(l.type);
        setLocal(m_code, uint32_t(l.reg));
    }
    if (kind == BodyKind::kConstructor && m_request.cls && m_request.cls->base.empty()) {
        if (!m_request.rootClass) m_code.op(kOp_getlocal_0).op(kOp_constructsuper, 0);
        fieldInitialisers();
    }
    hoistFunctions(*fn);
}

void BodyEmitter::passArgumentsToBase() {
    using PassThrough = BodyRequest::PassThrough;
    const PassThrough pass = m_request.passThrough;
    const uint32_t fixed = pass == PassThrough::kLibrary ? 0 : m_request.passThroughArgs;
    auto leading = [&] {
        m_code.op(kOp_getlocal_0);
        for (uint32_t i = 1; i <= fixed; ++i) getLocal(m_code, i);
    };
    if (pass == PassThrough::kNone || pass == PassThrough::kFixed) {
        leading();
        m_code.op(kOp_constructsuper, fixed);
        return;
    }
    // The rest array's length picks the call with that many of its elements.
    const uint32_t rest = fixed + 1;
    const uint32_t most = BodyRequest::kMostPassedOn;
    std::vector<std::string> cases;
    for (uint32_t count = 0; count <= most; ++count) cases.push_back(newLabel());
    const std::string more = newLabel(), done = newLabel();
    getLocal(m_code, rest);
    m_code.op(kOp_getproperty, name("length")).op(kOp_convert_i);
    m_code.lookupswitch(more, cases);
    for (uint32_t count = 0; count <= most; ++count) {
        m_code.label(cases[count]);
        leading();
        for (uint32_t i = 0; i < count; ++i) {
            getLocal(m_code, rest);
            m_code.pushbyte(int32_t(i)).op(kOp_getproperty, lateName());
        }
        if (pass == PassThrough::kLibrary) {
            m_code.op(kOp_callpropvoid, m_request.passHelpers.at(count), count);
        } else {
            m_code.op(kOp_constructsuper, fixed + count);
        }
        m_code.branch(kOp_jump, done);
    }
    m_code.label(more);
    m_code.op(kOp_findpropstrict, name("ArgumentError"));
    m_code.op(kOp_pushstring, m_abc.string("a class without a constructor hands at most " + std::to_string(most) +
                                           " arguments of its rest to its base's constructor"));
    m_code.op(kOp_constructprop, name("ArgumentError"), 1).op(kOp_throw);
    m_code.label(done);
}

void BodyEmitter::superCallHelper(AbcBuilder& abc, uint32_t method, uint32_t count, uint32_t initScopeDepth) {
    CodeWriter code;
    code.op(kOp_getlocal_0);
    for (uint32_t i = 1; i <= count; ++i) getLocal(code, i);
    code.op(kOp_constructsuper, count).op(kOp_returnvoid);
    AbcBody body;
    body.method = method;
    body.initScopeDepth = initScopeDepth;
    body.code = code.finish();
    abc.body(std::move(body));
}

void BodyEmitter::hoistFunctions(const Node&) {
    for (const Node* f : m_hoisted) {
        m_code.op(kOp_newfunction, m_gen.compileFunction(*f, m_request.initScopeDepth + m_scopeDepth));
        storeName(f->text);
    }
}

bool BodyEmitter::holdsReceiverScope() const {
    return m_request.kind == BodyKind::kMethod || m_request.kind == BodyKind::kConstructor;
}

bool BodyEmitter::holdsOwnScope() const {
    return m_request.kind == BodyKind::kScript || m_request.kind == BodyKind::kClassInit ||
           m_request.kind == BodyKind::kStaticMethod || holdsReceiverScope();
}

const Node* BodyEmitter::slotType(const SlotInfo& slot) const {
    for (size_t i = 2; i < m_request.cls->node->kids.size(); ++i) {
        const Node& m = *m_request.cls->node->kids[i];
        if (m.kind != NodeKind::kVarDecl || m.has(kFlagStatic) != slot.isStatic) continue;
        for (const NodePtr& b : m.kids)
            if (b->text == slot.name) return b->type.get();
    }
    return nullptr;
}

void BodyEmitter::fieldInitialisers() {
    if (!m_request.cls) return;
    bool isStatic = m_request.kind == BodyKind::kClassInit;
    // Initialisers see no names of the constructor they run in.
    std::map<std::string, Local> saved;
    saved.swap(m_locals);
    for (const SlotInfo& s : m_request.cls->slots) {
        if (s.isStatic != isStatic || !s.initialiser) continue;
        if (s.isConst && slotConstant(m_abc, slotType(s), s.initialiser)) continue;  // the trait holds it
        m_code.op(kOp_getlocal_0);
        expr(*s.initialiser);
        m_code.op(s.isConst ? kOp_initproperty : kOp_setproperty, name(s.name));
    }
    saved.swap(m_locals);
}

void BodyEmitter::emit() {
    const Node* fn = m_request.node;
    // The file once, the lines at statements: an error made in this body tells where it stands.
    if (m_gen.lineRecords()) {
        m_code.op(kOp_debugfile, m_abc.string(m_diags.file()));
        if (fn != nullptr) lineOf(*fn);
    }
    prologue();
    if (m_request.kind == BodyKind::kScript) {
        statements(fn->kids);
    } else if (m_request.kind == BodyKind::kClassInit) {
        fieldInitialisers();
    } else if (fn && fn->kids[1]) {
        statements(fn->kids[1]->kids);
    }
    m_code.op(kOp_returnvoid);

    AbcBody body;
    body.method = m_request.method;
    body.initScopeDepth = m_request.initScopeDepth;
    body.code = m_code.finish();
    body.exceptions = std::move(m_exceptions);
    body.traits = std::move(m_activationTraits);
    m_abc.body(std::move(body));
}

// ---- statements ----

void BodyEmitter::statements(const std::vector<NodePtr>& list, size_t from) {
    for (size_t i = from; i < list.size(); ++i)
        if (list[i]) statement(*list[i]);
}

void BodyEmitter::lineOf(const Node& n) {
    const int line = startOf(n).line;
    if (!m_gen.lineRecords() || (line == m_announcedLine && m_code.labelCount() == m_labelsAtLine)) return;
    m_code.op(kOp_debugline, static_cast<uint32_t>(line));
    m_announcedLine = line;
    m_labelsAtLine = m_code.labelCount();
}

void BodyEmitter::statement(const Node& n) {
    if (n.kind != NodeKind::kBlock && n.kind != NodeKind::kEmpty && n.kind != NodeKind::kLabeled) lineOf(n);
    switch (n.kind) {
    case NodeKind::kBlock: statements(n.kids); return;
    case NodeKind::kEmpty: return;
    case NodeKind::kExprStmt: effect(*n.kids[0]); return;
    case NodeKind::kVarDecl: varDecl(n); return;
    case NodeKind::kFunction:
        if (n.text.empty()) effect(n);  // declarations were made in the prologue
        return;
    case NodeKind::kIf: ifStatement(n); return;
    case NodeKind::kFor:
    case NodeKind::kWhile:
    case NodeKind::kDoWhile: {
        std::vector<std::string> labels;
        labels.swap(m_pendingLabels);
        loop(n, std::move(labels));
        return;
    }
    case NodeKind::kForIn: {
        std::vector<std::string> labels;
        labels.swap(m_pendingLabels);
        forIn(n, std::move(labels));
        return;
    }
    case NodeKind::kSwitch: {
        std::vector<std::string> labels;
        labels.swap(m_pendingLabels);
        switchStatement(n, std::move(labels));
        return;
    }
    case NodeKind::kLabeled: labelled(n); return;
    case NodeKind::kBreak: jump(n, true); return;
    case NodeKind::kContinue: jump(n, false); return;
    case NodeKind::kReturn: returnStatement(n); return;
    case NodeKind::kThrow:
        expr(*n.kids[0]);
        m_code.op(kOp_throw);
        return;
    case NodeKind::kTry: tryStatement(n); return;
    case NodeKind::kClass: classDefinition(n); return;
    case NodeKind::kInterface: {
        const CodeGenerator::ClassRecord* record = m_gen.classRecord(&n);
        if (!record) return;
        m_code.op(kOp_getlocal_0).op(kOp_pushnull).op(kOp_newclass, record->index);
        m_code.op(kOp_initproperty, m_gen.names().definition(n, n.text));
        return;
    }
    case NodeKind::kPackage:
        if (m_request.kind == BodyKind::kScript) statements(n.kids);
        else error(n.pos, unsupported(n));
        return;
    case NodeKind::kImport:
    case NodeKind::kUseNamespace:
    case NodeKind::kNamespaceDecl:
        // Read before the code is made; they belong to a file or package, not a function.
        if (m_request.kind != BodyKind::kScript)
            error(n.pos, "a namespace directive or import belongs at the top of a file or package");
        return;
    default: error(n.pos, unsupported(n));
    }
}

void BodyEmitter::varDecl(const Node& n) {
    bool isConst = n.text == "const";
    for (const NodePtr& b : n.kids) {
        // A top-level constant of a constant value is its trait's value.
        if (isConst && !findLocal(b->text) && slotConstant(m_abc, b->type.get(), b->kids[0].get())) continue;
        // Without an initialiser a declaration stores nothing: the variable is the function's
        // (or the script's) and starts at its type's value once, however often it is declared
        // or the declaration runs.
        if (!b->kids[0]) continue;
        expr(*b->kids[0]);
        if (isConst && !findLocal(b->text)) {
            // A constant of the top level is set once, by initproperty.
            m_code.op(kOp_findproperty, name(b->text)).op(kOp_swap).op(kOp_initproperty, name(b->text));
        } else {
            storeName(b->text);
        }
    }
}

void BodyEmitter::ifStatement(const Node& n) {
    std::string otherwise = newLabel(), end = newLabel();
    branchUnless(*n.kids[0], otherwise);
    statement(*n.kids[1]);
    if (n.kids[2]) m_code.branch(kOp_jump, end);
    m_code.label(otherwise);
    if (n.kids[2]) {
        statement(*n.kids[2]);
        m_code.label(end);
    }
}

void BodyEmitter::loop(const Node& n, std::vector<std::string> labels) {
    std::string top = newLabel(), next = newLabel(), end = newLabel();
    m_targets.push_back(Target{Target::kLoop, std::move(labels), end, next, nullptr});
    switch (n.kind) {
    case NodeKind::kWhile:
        backwardLabel(next);
        lineOf(*n.kids[0]);
        branchUnless(*n.kids[0], end);
        statement(*n.kids[1]);
        m_code.branch(kOp_jump, next);
        break;
    case NodeKind::kDoWhile:
        backwardLabel(top);
        statement(*n.kids[0]);
        m_code.label(next);
        lineOf(*n.kids[1]);
        expr(*n.kids[1]);
        m_code.branch(kOp_iftrue, top);
        break;
    default:  // for
        if (n.kids[0]) {
            if (n.kids[0]->kind == NodeKind::kVarDecl) varDecl(*n.kids[0]);
            else effect(*n.kids[0]);
        }
        backwardLabel(top);
        if (n.kids[1]) {
            lineOf(*n.kids[1]);
            branchUnless(*n.kids[1], end);
        }
        statement(*n.kids[3]);
        m_code.label(next);
        if (n.kids[2]) {
            lineOf(*n.kids[2]);
            effect(*n.kids[2]);
        }
        m_code.branch(kOp_jump, top);
        break;
    }
    m_code.label(end);
    m_targets.pop_back();
}

void BodyEmitter::forIn(const Node& n, std::vector<std::string> labels) {
    std::string top = newLabel(), next = newLabel(), end = newLabel();
    uint32_t object = temp(), index = temp();
    expr(*n.kids[1]);
    m_code.op(kOp_coerce_a);
    setLocal(m_code, object);
    m_code.pushbyte(0);
    setLocal(m_code, index);
    m_code.branch(kOp_jump, next);
    backwardLabel(top);
    lineOf(n);
    getLocal(m_code, object);
    getLocal(m_code, index);
    m_code.op(n.has(kFlagEach) ? kOp_nextvalue : kOp_nextname);
    storeTop(*n.kids[0]);
    m_targets.push_back(Target{Target::kLoop, std::move(labels), end, next, nullptr});
    statement(*n.kids[2]);
    m_targets.pop_back();
    m_code.label(next);
    m_code.op(kOp_hasnext2, object, index);
    m_code.branch(kOp_iftrue, top);
    m_code.label(end);
    release(index);
    release(object);
}

void BodyEmitter::switchStatement(const Node& n, std::vector<std::string> labels) {
    std::string end = newLabel();
    uint32_t value = temp();
    expr(*n.kids[0]);
    setLocal(m_code, value);
    std::vector<std::string> caseLabels;
    std::string fallback = end;
    for (size_t i = 1; i < n.kids.size(); ++i) {
        const Node& c = *n.kids[i];
        caseLabels.push_back(newLabel());
        if (!c.kids[0]) {
            fallback = caseLabels.back();
            continue;
        }
        // Cases are tried in source order with ===, as JavaScript does.
        expr(*c.kids[0]);
        getLocal(m_code, value);
        m_code.branch(kOp_ifstricteq, caseLabels.back());
    }
    m_code.branch(kOp_jump, fallback);
    m_targets.push_back(Target{Target::kSwitch, std::move(labels), end, "", nullptr});
    for (size_t i = 1; i < n.kids.size(); ++i) {
        m_code.label(caseLabels[i - 1]);
        statements(n.kids[i]->kids, 1);
    }
    m_targets.pop_back();
    m_code.label(end);
    release(value);
}

void BodyEmitter::labelled(const Node& n) {
    m_pendingLabels.push_back(n.text);
    const Node& body = *n.kids[0];
    if (isLoopKind(body.kind) || body.kind == NodeKind::kSwitch || body.kind == NodeKind::kLabeled) {
        statement(body);
        return;
    }
    std::vector<std::string> labels;
    labels.swap(m_pendingLabels);
    std::string end = newLabel();
    m_targets.push_back(Target{Target::kBlock, std::move(labels), end, "", nullptr});
    statement(body);
    m_targets.pop_back();
    m_code.label(end);
}

void BodyEmitter::jump(const Node& n, bool isBreak) {
    for (int i = int(m_targets.size()) - 1; i >= 0; --i) {
        const Target& t = m_targets[size_t(i)];
        if (t.kind == Target::kFinally || t.kind == Target::kCatchScope) continue;
        bool named = std::find(t.labels.begin(), t.labels.end(), n.text) != t.labels.end();
        bool fits = isBreak ? (n.text.empty() ? t.kind != Target::kBlock : named)
                            : t.kind == Target::kLoop && (n.text.empty() || named);
        if (!fits) continue;
        std::string label = isBreak ? t.breakLabel : t.continueLabel;
        exitTo(i, [this, label] { m_code.branch(kOp_jump, label); });
        return;
    }
    error(n.pos, n.text.empty() ? std::string(isBreak ? "'break'" : "'continue'") + " outside a loop"
                                : "no enclosing statement has the label '" + n.text + "'");
}

void BodyEmitter::exitTo(int targetIndex, const std::function<void()>& action) {
    for (int i = int(m_targets.size()) - 1; i > targetIndex; --i) {
        Target& t = m_targets[size_t(i)];
        if (t.kind == Target::kCatchScope) m_code.op(kOp_popscope);
        if (t.kind != Target::kFinally) continue;
        Finally* f = t.fin;
        uint32_t id = kFirstExit + uint32_t(f->exits.size());
        // Once the finally code has run, the exit goes on from the statements outside it.
        f->exits.push_back([this, targetIndex, action] { exitTo(targetIndex, action); });
        m_code.pushbyte(int32_t(id));
        setLocal(m_code, f->reg);
        m_code.branch(kOp_jump, f->start);
        return;
    }
    action();
}

void BodyEmitter::returnStatement(const Node& n) {
    const Node* value = n.kids.empty() ? nullptr : n.kids[0].get();
    if (m_request.kind == BodyKind::kScript || m_request.kind == BodyKind::kClassInit) {
        error(n.pos, "'return' outside a function");
        return;
    }
    bool throughFinally = std::any_of(m_targets.begin(), m_targets.end(),
                                      [](const Target& t) { return t.kind == Target::kFinally; });
    // A constructor's result is its new object, whatever it returns.
    if (!value || m_request.kind == BodyKind::kConstructor) {
        if (value) effect(*value);
        exitTo(-1, [this] { m_code.op(kOp_returnvoid); });
        return;
    }
    expr(*value);
    if (!throughFinally) {
        m_code.op(kOp_returnvalue);
        return;
    }
    if (m_returnRegister < 0) m_returnRegister = int(temp());
    setLocal(m_code, uint32_t(m_returnRegister));
    exitTo(-1, [this] {
        getLocal(m_code, uint32_t(m_returnRegister));
        m_code.op(kOp_returnvalue);
    });
}

void BodyEmitter::restoreScopes() {
    // A handler starts with an empty scope stack: the body's own scopes go back on.
    if (holdsOwnScope()) {
        m_code.op(kOp_getlocal_0).op(kOp_pushscope);
    }
    if (m_activation >= 0) {
        getLocal(m_code, uint32_t(m_activation));
        m_code.op(kOp_pushscope);
    }
    for (uint32_t object : m_catchObjects) {
        getLocal(m_code, object);
        m_code.op(kOp_pushscope);
    }
}

void BodyEmitter::tryStatement(const Node& n) {
    const Node* finallyBlock = n.kids.back().get();
    std::string after = newLabel();
    Finally fin;
    if (finallyBlock) {
        fin.reg = temp();
        fin.start = newLabel();
        m_targets.push_back(Target{Target::kFinally, {}, "", "", &fin});
    }
    auto leave = [&] {
        if (finallyBlock) {
            m_code.pushbyte(int32_t(kExitNormally));
            setLocal(m_code, fin.reg);
            m_code.branch(kOp_jump, fin.start);
        } else {
            m_code.branch(kOp_jump, after);
        }
    };

    std::vector<AbcException> entries;
    uint32_t tryStart = uint32_t(m_code.size());
    statement(*n.kids[0]);
    uint32_t tryEnd = uint32_t(m_code.size());
    leave();
    for (size_t i = 1; i + 1 < n.kids.size(); ++i) {
        const Node& c = *n.kids[i];
        AbcException e;
        e.from = tryStart;
        e.to = tryEnd;
        e.target = uint32_t(m_code.size());
        e.type = m_gen.typeName(c.type.get());
        // A closure in the block finds the variable on its scope chain, in a catch scope object;
        // so does a function declared in the block that uses it.
        bool scoped = closureNames(*c.kids[0], c.text, false);
        if (scoped) e.name = m_abc.qname(m_abc.ns(kNsPackage, ""), c.text);
        // The clause's entry goes in now, so that newcatch can name it; entries of tries inside
        // the block cover none of its range and may follow it.
        uint32_t entry = uint32_t(m_exceptions.size());
        m_exceptions.push_back(e);
        restoreScopes();
        uint32_t reg = temp();
        if (scoped) {
            m_code.op(kOp_newcatch, entry).op(kOp_dup);
            setLocal(m_code, reg);
            m_code.op(kOp_dup).op(kOp_pushscope).op(kOp_swap).op(kOp_setslot, 1);
            m_catchObjects.push_back(reg);
            ++m_scopeDepth;
            m_targets.push_back(Target{Target::kCatchScope, {}, "", "", nullptr});
            Local l;
            l.slot = 1;
            l.holder = int(reg);
            m_catchScopes.push_back({{c.text, l}});
            // Declarations that use the variable exist from the start of the block, as in
            // JavaScript, closing over this catch scope.
            if (auto declared = m_catchDeclared.find(&c); declared != m_catchDeclared.end()) {
                for (const Node* f : declared->second) {
                    m_code.op(kOp_newfunction, m_gen.compileFunction(*f, m_request.initScopeDepth + m_scopeDepth));
                    storeName(f->text);
                }
            }
        } else {
            setLocal(m_code, reg);
            m_catchScopes.push_back({{c.text, Local{int(reg), 0, -1, "*"}}});
        }
        statement(*c.kids[0]);
        m_catchScopes.pop_back();
        if (scoped) {
            m_targets.pop_back();
            --m_scopeDepth;
            m_catchObjects.pop_back();
            m_code.op(kOp_popscope);
        }
        release(reg);
        leave();
    }
    uint32_t catchesEnd = uint32_t(m_code.size());
    if (finallyBlock) {
        m_targets.pop_back();
        AbcException e;
        e.from = tryStart;
        e.to = catchesEnd;
        e.target = uint32_t(m_code.size());
        entries.push_back(e);
        restoreScopes();
        uint32_t thrown = temp();
        setLocal(m_code, thrown);
        m_code.pushbyte(int32_t(kExitRethrow));
        setLocal(m_code, fin.reg);
        m_code.label(fin.start);
        statement(*finallyBlock);
        std::string rethrow = newLabel();
        std::vector<std::string> cases = {after, rethrow};
        for (size_t i = 0; i < fin.exits.size(); ++i) cases.push_back(newLabel());
        getLocal(m_code, fin.reg);
        m_code.lookupswitch(after, cases);
        m_code.label(rethrow);
        getLocal(m_code, thrown);
        m_code.op(kOp_throw);
        for (size_t i = 0; i < fin.exits.size(); ++i) {
            m_code.label(cases[kFirstExit + i]);
            fin.exits[i]();
        }
        m_code.label(after);
        release(thrown);
        release(fin.reg);
    } else {
        m_code.label(after);
    }
    m_exceptions.insert(m_exceptions.end(), entries.begin(), entries.end());
}

void BodyEmitter::classDefinition(const Node& n) {
    const CodeGenerator::ClassRecord* record = m_gen.classRecord(&n);
    if (!record) {
        error(n.pos, "class '" + n.text + "' has no record");
        return;
    }
    if (!m_classesMade.insert(&n).second) return;
    // A base the file defines further down is made here, first (its static initialisers run
    // then, not at its own place): its class object is the new class's base, and its chain the
    // new class's scopes.
    if (const ClassInfo* base = m_gen.fileClass(record->base)) classDefinition(*base->node);
    // The class captures the global, then each class of its chain, as its members' outer scopes.
    m_code.op(kOp_getlocal_0);
    for (const std::string& c : record->chain) {
        m_code.op(kOp_findpropstrict, name(c)).op(kOp_getproperty, name(c)).op(kOp_pushscope);
    }
    if (record->base.empty()) {
        m_code.op(kOp_pushnull);
    } else {
        m_code.op(kOp_findpropstrict, name(record->base)).op(kOp_getproperty, name(record->base));
    }
    m_code.op(kOp_newclass, record->index);
    for (size_t i = 0; i < record->chain.size(); ++i) m_code.op(kOp_popscope);
    m_code.op(kOp_initproperty, m_gen.names().definition(n, n.text));
}

// ---- places ----

uint32_t BodyEmitter::holderOf(const Local& local) const {
    return uint32_t(local.holder >= 0 ? local.holder : m_activation);
}

const BodyEmitter::Local* BodyEmitter::findLocal(const std::string& n) const {
    for (auto it = m_catchScopes.rbegin(); it != m_catchScopes.rend(); ++it) {
        auto found = it->find(n);
        if (found != it->end()) return &found->second;
    }
    auto found = m_locals.find(n);
    return found == m_locals.end() ? nullptr : &found->second;
}

BodyEmitter::Reference BodyEmitter::reference(const Node& target) {
    Reference r;
    switch (target.kind) {
    case NodeKind::kIdent: {
        const Local* l = target.aux.empty() ? findLocal(target.text) : nullptr;
        if (l && l->reg >= 0) {
            r.kind = Reference::kRegister;
            r.reg = l->reg;
            r.type = l->type;
            r.typeNode = l->typeNode;
        } else if (l) {
            r.kind = Reference::kSlot;
            r.reg = int(holderOf(*l));
            r.slot = l->slot;
            r.type = l->type;
            r.typeNode = l->typeNode;
        } else {
            r.kind = Reference::kName;
            r.name = nameOf(target);
        }
        return r;
    }
    case NodeKind::kMember:
        r.kind = target.kids[0]->kind == NodeKind::kSuper ? Reference::kSuper : Reference::kMember;
        r.name = nameOf(target);
        r.object = target.kids[0].get();
        return r;
    case NodeKind::kAttribute:
        r.kind = Reference::kMember;
        r.name = m_gen.names().attribute(target.text);
        r.object = target.kids[0].get();
        return r;
    case NodeKind::kIndex:
        r.kind = Reference::kIndex;
        r.name = lateName();
        r.object = target.kids[0].get();
        r.key = target.kids[1].get();
        return r;
    default:
        error(startOf(target), "invalid assignment target");
        return r;
    }
}

int BodyEmitter::pushBase(Reference& ref) {
    switch (ref.kind) {
    case Reference::kRegister: return 0;
    case Reference::kSlot: getLocal(m_code, uint32_t(ref.reg)); return 1;
    case Reference::kName: m_code.op(kOp_findproperty, ref.name); return 1;
    case Reference::kSuper: m_code.op(kOp_getlocal_0); return 1;
    case Reference::kMember: expr(*ref.object); return 1;
    case Reference::kIndex:
        expr(*ref.object);
        expr(*ref.key);
        if (!ref.readWrite) return 2;
        ref.keyTemp = int(temp());
        setLocal(m_code, uint32_t(ref.keyTemp));
        return 1;
    }
    return 0;
}

// Reads the place with its base pushed, keeping the base for the store that follows.
void BodyEmitter::load(const Reference& ref) {
    switch (ref.kind) {
    case Reference::kRegister: getLocal(m_code, uint32_t(ref.reg)); return;
    case Reference::kSlot: m_code.op(kOp_dup).op(kOp_getslot, ref.slot); return;
    case Reference::kName:
    case Reference::kMember: m_code.op(kOp_dup).op(kOp_getproperty, ref.name); return;
    case Reference::kSuper: m_code.op(kOp_dup).op(kOp_getsuper, ref.name); return;
    case Reference::kIndex:
        m_code.op(kOp_dup);
        getLocal(m_code, uint32_t(ref.keyTemp));
        m_code.op(kOp_getproperty, ref.name);
        return;
    }
}

// Stores the value on the stack into the place whose base lies below it.
void BodyEmitter::store(const Reference& ref) {
    switch (ref.kind) {
    case Reference::kRegister:
        coerceTo(ref.type, ref.typeNode);
        setLocal(m_code, uint32_t(ref.reg));
        return;
    case Reference::kSlot:
        coerceTo(ref.type, ref.typeNode);
        m_code.op(kOp_setslot, ref.slot);
        return;
    case Reference::kName:
    case Reference::kMember: m_code.op(kOp_setproperty, ref.name); return;
    case Reference::kSuper: m_code.op(kOp_setsuper, ref.name); return;
    case Reference::kIndex:
        if (ref.readWrite) {
            uint32_t value = temp();
            setLocal(m_code, value);
            getLocal(m_code, uint32_t(ref.keyTemp));
            getLocal(m_code, value);
            release(value);
            release(uint32_t(ref.keyTemp));
        }
        m_code.op(kOp_setproperty, ref.name);
        return;
    }
}

void BodyEmitter::storeTop(const Node& target) {
    if (target.kind == NodeKind::kVarDecl) {
        storeName(target.kids[0]->text);
        return;
    }
    if (target.kind == NodeKind::kIdent) {
        storeName(target.text);
        return;
    }
    uint32_t value = temp();
    setLocal(m_code, value);
    Reference ref = reference(target);
    pushBase(ref);
    getLocal(m_code, value);
    store(ref);
    release(value);
}

void BodyEmitter::storeName(const std::string& n) {
    const Local* l = findLocal(n);
    if (l && l->reg >= 0) {
        coerceTo(l->type, l->typeNode);
        setLocal(m_code, uint32_t(l->reg));
    } else if (l) {
        coerceTo(l->type, l->typeNode);
        getLocal(m_code, holderOf(*l));
        m_code.op(kOp_swap).op(kOp_setslot, l->slot);
    } else {
        m_code.op(kOp_findproperty, name(n)).op(kOp_swap).op(kOp_setproperty, name(n));
    }
}

void BodyEmitter::coerceTo(const std::string& type, const Node* typeNode) {
    if (type == "*" || type == "void" || type.empty()) return;
    if (type == "int") m_code.op(kOp_convert_i);
    else if (type == "uint") m_code.op(kOp_convert_u);
    else if (type == "Number") m_code.op(kOp_convert_d);
    else if (type == "Boolean") m_code.op(kOp_convert_b);
    else if (type == "String") m_code.op(kOp_coerce_s);
    else m_code.op(kOp_coerce, m_gen.typeName(typeNode));
}

void BodyEmitter::pushTypeDefault(const std::string& type) {
    if (type == "int" || type == "uint") m_code.pushbyte(0);
    else if (type == "Number") m_code.op(kOp_pushnan);
    else if (type == "Boolean") m_code.op(kOp_pushfalse);
    else if (type == "*" || type == "void") m_code.op(kOp_pushundefined);
    else m_code.op(kOp_pushnull);
}

// ---- expressions ----

void BodyEmitter::effect(const Node& n) {
    switch (n.kind) {
    case NodeKind::kAssign: assign(n, false); return;
    case NodeKind::kUpdate: update(n, false); return;
    case NodeKind::kCall: call(n, false); return;
    case NodeKind::kSequence:
        for (const NodePtr& k : n.kids) effect(*k);
        return;
    default:
        expr(n);
        m_code.op(kOp_pop);
    }
}

void BodyEmitter::number(const std::string& text) {
    std::optional<double> v = parseNumberLiteral(text);
    if (!v) {
        m_code.op(kOp_pushnan);
        return;
    }
    if (isInt32Value(*v)) {
        int32_t i = int32_t(*v);
        if (i >= -128 && i <= 127) m_code.pushbyte(i);
        else m_code.op(kOp_pushint, m_abc.intValue(i));
    } else {
        m_code.op(kOp_pushdouble, m_abc.doubleValue(*v));
    }
}

void BodyEmitter::identifier(const Node& n) {
    if (!n.aux.empty()) {
        uint32_t q = nameOf(n);
        m_code.op(kOp_findpropstrict, q).op(kOp_getproperty, q);
        return;
    }
    const Local* l = findLocal(n.text);
    if (l && l->reg >= 0) {
        getLocal(m_code, uint32_t(l->reg));
    } else if (l) {
        getLocal(m_code, holderOf(*l));
        m_code.op(kOp_getslot, l->slot);
    } else if (n.text == "undefined") {
        m_code.op(kOp_pushundefined);
    } else {
        m_code.op(kOp_findpropstrict, name(n.text)).op(kOp_getproperty, name(n.text));
    }
}

void BodyEmitter::binary(const Node& n) {
    const std::string& op = n.text;
    if (op == "&&" || op == "||") {
        std::string end = newLabel();
        expr(*n.kids[0]);
        m_code.op(kOp_dup);
        m_code.branch(op == "&&" ? kOp_iffalse : kOp_iftrue, end);
        m_code.op(kOp_pop);
        expr(*n.kids[1]);
        m_code.label(end);
        return;
    }
    auto it = binaryOpcodes().find(op);
    if (it == binaryOpcodes().end()) {
        error(n.pos, "operator '" + op + "' is not supported by the code generator");
        m_code.op(kOp_pushundefined);
        return;
    }
    expr(*n.kids[0]);
    expr(*n.kids[1]);
    m_code.op(it->second);
    if (op == "!=" || op == "!==") m_code.op(kOp_not);
}

void BodyEmitter::branchUnless(const Node& cond, const std::string& label) {
    // A comparison branches by the instruction that tests its negation, as iffalse after the
    // comparison would (NaN compares false, so ifnlt takes it).
    static const std::map<std::string, uint8_t> negated = {
        {"<", kOp_ifnlt}, {"<=", kOp_ifnle}, {">", kOp_ifngt},          {">=", kOp_ifnge},
        {"==", kOp_ifne}, {"!=", kOp_ifeq},  {"===", kOp_ifstrictne}, {"!==", kOp_ifstricteq},
    };
    auto it = cond.kind == NodeKind::kBinary ? negated.find(cond.text) : negated.end();
    if (it == negated.end()) {
        expr(cond);
        m_code.branch(kOp_iffalse, label);
        return;
    }
    expr(*cond.kids[0]);
    expr(*cond.kids[1]);
    m_code.branch(it->second, label);
}

void BodyEmitter::unary(const Node& n) {
    const std::string& op = n.text;
    const Node& operand = *n.kids[0];
    if (op == "delete") {
        if (operand.kind == NodeKind::kIndex) {
            expr(*operand.kids[0]);
            expr(*operand.kids[1]);
            m_code.op(kOp_deleteproperty, lateName());
        } else if (operand.kind == NodeKind::kMember && operand.kids[0]->kind != NodeKind::kSuper) {
            expr(*operand.kids[0]);
            m_code.op(kOp_deleteproperty, nameOf(operand));
        } else {
            error(n.pos, "'delete' applies to a property of an object");
            m_code.op(kOp_pushfalse);
        }
        return;
    }
    if (op == "typeof" && operand.kind == NodeKind::kIdent && (!operand.aux.empty() || !findLocal(operand.text))) {
        // An undeclared name is "undefined" to typeof, not an error.
        uint32_t q = nameOf(operand);
        m_code.op(kOp_findproperty, q).op(kOp_getproperty, q).op(kOp_typeof);
        return;
    }
    expr(operand);
    if (op == "-") m_code.op(kOp_negate);
    else if (op == "+") m_code.op(kOp_convert_d);
    else if (op == "!") m_code.op(kOp_not);
    else if (op == "~") m_code.op(kOp_bitnot);
    else if (op == "typeof") m_code.op(kOp_typeof);
    else if (op == "void") m_code.op(kOp_pop).op(kOp_pushundefined);
    else error(n.pos, "operator '" + op + "' is not supported by the code generator");
}

void BodyEmitter::arguments(const Node& c, size_t from) {
    for (size_t i = from; i < c.kids.size(); ++i) expr(*c.kids[i]);
}

// Whether the receiver is sure to hold an Array or a vector of the builtin library (or null): a
// register local of that type, coerced at each store, or a typed field of the class read through
// `this` in one of its members. A captured local is not, since nested functions store into it by
// name without the coercion.
bool BodyEmitter::holdsBuiltinArray(const Node& receiver) const {
    const Node* type = declaredType(receiver);
    if (!type) return false;
    if (type->text == "Vector") return type->kids.size() == 1;
    return type->text == "Array" && type->kids.empty() && !m_gen.names().knowsType("Array");
}

// The type a receiver is sure to hold a value of (or null), as holdsBuiltinArray takes it; null
// where it is not sure.
const Node* BodyEmitter::declaredType(const Node& receiver) const {
    const Node* type = nullptr;
    if (receiver.kind == NodeKind::kIdent && receiver.aux.empty()) {
        const Local* l = findLocal(receiver.text);
        // In the script's own code a name no local takes is the script's variable, whose slot
        // keeps its declared type.
        if (!l && m_request.kind == BodyKind::kScript) return scriptVariableType(receiver.text);
        if (!l || l->reg < 0) return nullptr;
        type = l->typeNode;
    } else if (receiver.kind == NodeKind::kMember && receiver.aux.empty() &&
               receiver.kids[0]->kind == NodeKind::kThis && m_request.cls && m_request.node && !m_request.node->has(kFlagStatic) &&
               (m_request.kind == BodyKind::kMethod || m_request.kind == BodyKind::kConstructor)) {
        const SlotInfo* slot = m_request.cls->slot(receiver.text, false);
        if (!slot) return nullptr;
        type = slotType(*slot);
    }
    return type;
}

namespace {

// The declarations of name at the top level of a program, in the places the script's traits
// come from (blocks and loops, not functions or classes).
void collectScriptDeclarations(const Node& n, const std::string& name, std::vector<const Node*>& types,
                               bool& untyped) {
    switch (n.kind) {
    case NodeKind::kVarDecl:
        for (const NodePtr& b : n.kids) {
            if (!b || b->text != name) continue;
            if (b->type) {
                types.push_back(b->type.get());
            } else {
                untyped = true;
            }
        }
        return;
    case NodeKind::kFunction:
    case NodeKind::kClass:
    case NodeKind::kInterface:
    case NodeKind::kNamespaceDecl:
        if (n.text == name) untyped = true;
        return;
    case NodeKind::kExprStmt:
    case NodeKind::kReturn:
    case NodeKind::kThrow: return;
    default:
        for (const NodePtr& k : n.kids)
            if (k) collectScriptDeclarations(*k, name, types, untyped);
    }
}

bool sameType(const Node& a, const Node& b) {
    if (a.text != b.text || a.kids.size() != b.kids.size()) return false;
    for (size_t i = 0; i < a.kids.size(); ++i) {
        if (!a.kids[i] || !b.kids[i] || !sameType(*a.kids[i], *b.kids[i])) return false;
    }
    return true;
}

}  // namespace

const Node* BodyEmitter::scriptVariableType(const std::string& name) const {
    if (!m_request.node) return nullptr;
    auto known = m_scriptVariableTypes.find(name);
    if (known != m_scriptVariableTypes.end()) return known->second;
    std::vector<const Node*> types;
    bool untyped = false;
    collectScriptDeclarations(*m_request.node, name, types, untyped);
    const Node* type = untyped || types.empty() ? nullptr : types.front();
    for (const Node* t : types) {
        if (type && !sameType(*t, *type)) type = nullptr;
    }
    m_scriptVariableTypes.emplace(name, type);
    return type;
}

void BodyEmitter::call(const Node& n, bool keep) {
    const Node& callee = *n.kids[0];
    const uint32_t count = uint32_t(n.kids.size() - 1);
    if (callee.kind == NodeKind::kSuper) {
        m_code.op(kOp_getlocal_0);
        arguments(n, 1);
        m_code.op(kOp_constructsuper, count);
        // Fields start once the base has made the object, as in JavaScript.
        if (m_request.kind == BodyKind::kConstructor) fieldInitialisers();
        if (keep) m_code.op(kOp_pushundefined);
        return;
    }
    if (std::optional<uint32_t> q = packageQualified(callee)) {
        m_code.op(kOp_findpropstrict, *q);
        arguments(n, 1);
        m_code.op(keep ? kOp_callproperty : kOp_callpropvoid, *q, count);
        return;
    }
    if (callee.kind == NodeKind::kMember) {
        if (callee.kids[0]->kind == NodeKind::kSuper) {
            m_code.op(kOp_getlocal_0);
            arguments(n, 1);
            m_code.op(keep ? kOp_callsuper : kOp_callsupervoid, nameOf(callee), count);
        } else {
            // The class's own native push takes the arguments where they are; the prototype's
            // function, which the public name finds, first gathers them into a rest array.
            bool builtinPush = callee.aux.empty() && callee.text == "push" && holdsBuiltinArray(*callee.kids[0]);
            // Through a receiver typed by an interface, the interface's own name of the method:
            // the call binds to the interface method and goes through the receiver's dispatch
            // table instead of a lookup by the public name.
            const Node* type = callee.aux.empty() ? declaredType(*callee.kids[0]) : nullptr;
            std::optional<uint32_t> viaInterface =
                type && type->kids.empty() ? m_gen.names().interfaceMethod(type->text, callee.text) : std::nullopt;
            expr(*callee.kids[0]);
            arguments(n, 1);
            m_code.op(keep ? kOp_callproperty : kOp_callpropvoid,
                      builtinPush ? m_gen.names().builtinMethod("push") : viaInterface ? *viaInterface : nameOf(callee),
                      count);
        }
        return;
    }
    if (callee.kind == NodeKind::kIndex) {
        expr(*callee.kids[0]);
        expr(*callee.kids[1]);
        arguments(n, 1);
        m_code.op(keep ? kOp_callproperty : kOp_callpropvoid, lateName(), count);
        return;
    }
    if (callee.kind == NodeKind::kIdent && (!callee.aux.empty() || !findLocal(callee.text))) {
        uint32_t q = nameOf(callee);
        m_code.op(kOp_findpropstrict, q);
        arguments(n, 1);
        m_code.op(keep ? kOp_callproperty : kOp_callpropvoid, q, count);
        return;
    }
    expr(callee);
    m_code.op(kOp_pushnull);
    arguments(n, 1);
    m_code.op(kOp_call, count);
    if (!keep) m_code.op(kOp_pop);
}

void BodyEmitter::construct(const Node& n) {
    const Node& callee = *n.kids[0];
    const uint32_t count = uint32_t(n.kids.size() - 1);
    if (callee.kind == NodeKind::kIdent && (!callee.aux.empty() || !findLocal(callee.text))) {
        uint32_t q = nameOf(callee);
        m_code.op(kOp_findpropstrict, q);
        arguments(n, 1);
        m_code.op(kOp_constructprop, q, count);
        return;
    }
    if (std::optional<uint32_t> q = packageQualified(callee)) {
        m_code.op(kOp_findpropstrict, *q);
        arguments(n, 1);
        m_code.op(kOp_constructprop, *q, count);
        return;
    }
    if (callee.kind == NodeKind::kMember && callee.kids[0]->kind != NodeKind::kSuper) {
        expr(*callee.kids[0]);
        arguments(n, 1);
        m_code.op(kOp_constructprop, nameOf(callee), count);
        return;
    }
    expr(callee);
    arguments(n, 1);
    m_code.op(kOp_construct, count);
}

void BodyEmitter::assign(const Node& n, bool keep) {
    Reference ref = reference(*n.kids[0]);
    const Node& value = *n.kids[1];
    uint32_t result = 0;
    if (n.text == "=") {
        pushBase(ref);
        expr(value);
    } else {
        std::string op = n.text.substr(0, n.text.size() - 1);
        auto it = binaryOpcodes().find(op);
        if (it == binaryOpcodes().end()) {
            error(n.pos, "operator '" + n.text + "' is not supported by the code generator");
            if (keep) m_code.op(kOp_pushundefined);
            return;
        }
        ref.readWrite = true;
        pushBase(ref);
        load(ref);
        expr(value);
        if (op == "+" && ref.kind == Reference::kRegister && ref.type == "int" && isIntRegister(value)) {
            // Two ints: the 32-bit add wraps as the stored convert_i of the sum would, and its
            // result needs no conversion.
            m_code.op(kOp_add_i);
            ref.type = "*";
        } else {
            m_code.op(it->second);
        }
    }
    if (keep) {
        result = temp();
        m_code.op(kOp_dup);
        setLocal(m_code, result);
    }
    storeAndPush(ref, keep ? int(result) : -1);
}

bool BodyEmitter::isIntRegister(const Node& n) const {
    if (n.kind != NodeKind::kIdent || !n.aux.empty()) return false;
    const Local* l = findLocal(n.text);
    return l != nullptr && l->reg >= 0 && l->type == "int";
}

void BodyEmitter::storeAndPush(const Reference& ref, int kept) {
    store(ref);
    if (kept >= 0) {
        getLocal(m_code, uint32_t(kept));
        release(uint32_t(kept));
    }
}

void BodyEmitter::update(const Node& n, bool keep) {
    Reference ref = reference(*n.kids[0]);
    if (!keep && ref.kind == Reference::kRegister && (ref.type == "int" || ref.type == "Number")) {
        // A counter's step in place: for an int local, the 32-bit wrap the stored convert_i gave.
        bool up = n.text == "++";
        uint8_t op = ref.type == "int" ? (up ? kOp_inclocal_i : kOp_declocal_i) : (up ? kOp_inclocal : kOp_declocal);
        m_code.op(op, uint32_t(ref.reg));
        return;
    }
    ref.readWrite = true;
    bool prefix = n.has(kFlagPrefix);
    uint32_t result = 0;
    if (keep) result = temp();
    pushBase(ref);
    load(ref);
    m_code.op(kOp_convert_d);
    if (keep && !prefix) {
        m_code.op(kOp_dup);
        setLocal(m_code, result);
    }
    m_code.op(n.text == "++" ? kOp_increment : kOp_decrement);
    if (keep && prefix) {
        m_code.op(kOp_dup);
        setLocal(m_code, result);
    }
    storeAndPush(ref, keep ? int(result) : -1);
}

// The class object a type names, as applytype takes its parameters.
void BodyEmitter::typeValue(const Node* type) {
    if (!type || type->text == "*") {
        m_code.op(kOp_pushnull);
        return;
    }
    if (type->text == "Vector" && type->kids.size() == 1) {
        uint32_t vector = m_gen.vectorName();
        m_code.op(kOp_findpropstrict, vector).op(kOp_getproperty, vector);
        typeValue(type->kids[0].get());
        m_code.op(kOp_applytype, 1);
        return;
    }
    uint32_t t = m_gen.typeName(type);
    m_code.op(kOp_findpropstrict, t).op(kOp_getproperty, t);
}

void BodyEmitter::functionExpression(const Node& n) {
    if (n.text.empty() || !n.kids[1] || !closureNames(*n.kids[1], n.text, true)) {
        m_code.op(kOp_newfunction, m_gen.compileFunction(n, m_request.initScopeDepth + m_scopeDepth));
        return;
    }
    // A named expression sees its own name in its body: the function is made with an object on its
    // scope chain whose property of that name holds it.
    uint32_t holder = temp();
    m_code.op(kOp_newobject, 0u).op(kOp_dup);
    setLocal(m_code, holder);
    m_code.op(kOp_pushwith);
    m_code.op(kOp_newfunction, m_gen.compileFunction(n, m_request.initScopeDepth + m_scopeDepth + 1));
    m_code.op(kOp_dup);
    getLocal(m_code, holder);
    m_code.op(kOp_swap).op(kOp_setproperty, name(n.text)).op(kOp_popscope);
    release(holder);
}

void BodyEmitter::expr(const Node& n) {
    switch (n.kind) {
    case NodeKind::kIdent: identifier(n); return;
    case NodeKind::kNumber: number(n.text); return;
    case NodeKind::kString: m_code.op(kOp_pushstring, m_abc.string(n.text)); return;
    case NodeKind::kTrue: m_code.op(kOp_pushtrue); return;
    case NodeKind::kFalse: m_code.op(kOp_pushfalse); return;
    case NodeKind::kNull: m_code.op(kOp_pushnull); return;
    case NodeKind::kThis: m_code.op(kOp_getlocal_0); return;
    case NodeKind::kArray:
        for (const NodePtr& k : n.kids) {
            if (k) expr(*k);
            else m_code.op(kOp_pushundefined);
        }
        m_code.op(kOp_newarray, uint32_t(n.kids.size()));
        return;
    case NodeKind::kObject:
        for (const NodePtr& p : n.kids) {
            std::string key = p->text;
            if (!p->has(kFlagQuoted)) {
                std::optional<double> v = parseNumberLiteral(key);
                if (v && isInt32Value(*v)) key = std::to_string(int32_t(*v));
            }
            m_code.op(kOp_pushstring, m_abc.string(key));
            expr(*p->kids[0]);
        }
        m_code.op(kOp_newobject, uint32_t(n.kids.size()));
        return;
    case NodeKind::kUnary: unary(n); return;
    case NodeKind::kUpdate: update(n, true); return;
    case NodeKind::kBinary: binary(n); return;
    case NodeKind::kAssign: assign(n, true); return;
    case NodeKind::kConditional: {
        std::string otherwise = newLabel(), end = newLabel();
        branchUnless(*n.kids[0], otherwise);
        expr(*n.kids[1]);
        m_code.branch(kOp_jump, end);
        m_code.label(otherwise);
        expr(*n.kids[2]);
        m_code.label(end);
        return;
    }
    case NodeKind::kSequence:
        for (size_t i = 0; i + 1 < n.kids.size(); ++i) effect(*n.kids[i]);
        expr(*n.kids.back());
        return;
    case NodeKind::kCall: call(n, true); return;
    case NodeKind::kNew: construct(n); return;
    case NodeKind::kMember:
        if (std::optional<uint32_t> q = packageQualified(n)) {
            m_code.op(kOp_findpropstrict, *q).op(kOp_getproperty, *q);
        } else if (n.kids[0]->kind == NodeKind::kSuper) {
            m_code.op(kOp_getlocal_0).op(kOp_getsuper, nameOf(n));
        } else {
            expr(*n.kids[0]);
            m_code.op(kOp_getproperty, nameOf(n));
        }
        return;
    case NodeKind::kIndex:
        expr(*n.kids[0]);
        expr(*n.kids[1]);
        m_code.op(kOp_getproperty, lateName());
        return;
    case NodeKind::kTypeApply: {
        const Node& base = *n.kids[0];
        if (base.kind != NodeKind::kIdent || base.text != "Vector" || !base.aux.empty() || findLocal(base.text)) {
            error(n.pos, "only Vector takes a type argument");
            break;
        }
        uint32_t vector = m_gen.vectorName();
        m_code.op(kOp_findpropstrict, vector).op(kOp_getproperty, vector);
        typeValue(n.type.get());
        m_code.op(kOp_applytype, 1);
        return;
    }
    case NodeKind::kAttribute:
        expr(*n.kids[0]);
        m_code.op(kOp_getproperty, m_gen.names().attribute(n.text));
        return;
    case NodeKind::kFunction: functionExpression(n); return;
    case NodeKind::kSuper: error(n.pos, "'super' is used only in calls and member accesses"); break;
    default: error(n.pos, unsupported(n));
    }
    m_code.op(kOp_pushundefined);
}
