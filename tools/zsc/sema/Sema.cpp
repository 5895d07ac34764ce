#include "zsc/sema/Sema.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

struct Decl {
    bool isConst = false;
    const Node* owner = nullptr;  // the block (or loop head, or switch) declaring it
    const Node* node = nullptr;   // the binding
    bool inLoop = false;          // declared inside a loop of its own function
    bool definition = false;      // a function or class declaration
};

// Where super may appear: super.x in methods, super(...) in constructors of derived classes.
enum class SuperUse { kNone, kMethod, kDerivedConstructor };

struct FunctionScope {
    std::map<std::string, Decl> names;
};

bool isLoop(NodeKind k) {
    return k == NodeKind::kFor || k == NodeKind::kForIn || k == NodeKind::kWhile ||
           k == NodeKind::kDoWhile;
}
bool opensScope(NodeKind k) {
    return k == NodeKind::kBlock || k == NodeKind::kFor || k == NodeKind::kForIn ||
           k == NodeKind::kSwitch;
}
// A default value both readings agree on: a literal, possibly signed, or a constant name.
bool isConstantDefault(const Node& n) {
    switch (n.kind) {
    case NodeKind::kNumber:
    case NodeKind::kString:
    case NodeKind::kTrue:
    case NodeKind::kFalse:
    case NodeKind::kNull: return true;
    case NodeKind::kIdent:
        return n.aux.empty() && (n.text == "undefined" || n.text == "NaN" || n.text == "Infinity");
    case NodeKind::kUnary:
        return (n.text == "-" || n.text == "+") && isConstantDefault(*n.kids[0]);
    default: return false;
    }
}

bool before(SourcePos a, SourcePos b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

class Analyzer {
public:
    explicit Analyzer(Diagnostics& diags) : diags_(diags) {}

    SemaResult run(const Node& program) {
        FunctionScope top;
        collect(program, top, &program, 0);
        scopes_.push_back(&top);
        active_.push_back(&program);
        for (const NodePtr& k : program.kids) walk(k.get());
        checkInheritance();
        return std::move(result_);
    }

private:
    // Records the declarations of one function body, not descending into nested functions.
    // A function among statements is a declaration; one in an expression declares nothing here.
    void collect(const Node& n, FunctionScope& scope, const Node* owner, int loops, bool statement = true) {
        if (n.kind == NodeKind::kVarDecl) {
            for (const NodePtr& b : n.kids) {
                declare(scope, b->text, Decl{n.text == "const", owner, b.get(), loops > 0, false});
                if (b->kids[0]) collect(*b->kids[0], scope, owner, loops, false);
            }
            return;
        }
        // An interface's methods are its members, not names of the scope.
        if (n.kind == NodeKind::kFunction || n.kind == NodeKind::kClass || n.kind == NodeKind::kInterface) {
            if (!n.text.empty() && (statement || n.kind != NodeKind::kFunction))
                declare(scope, n.text, Decl{false, owner, &n, loops > 0, true});
            return;
        }
        const Node* inner = opensScope(n.kind) ? &n : owner;
        int innerLoops = loops + (isLoop(n.kind) ? 1 : 0);
        for (const NodePtr& k : n.kids)
            if (k) collect(*k, scope, inner, innerLoops, holdsStatements(n.kind));
    }

    // A function or class shares its name with nothing else in its scope: JavaScript lets the
    // last one win where the library refuses the program.
    void declare(FunctionScope& scope, const std::string& name, const Decl& d) {
        auto [it, fresh] = scope.names.emplace(name, d);
        // Two classes of one name are the class table's to report.
        bool classes = d.node->kind == NodeKind::kClass && it->second.node->kind == NodeKind::kClass;
        if (!fresh && !classes && (d.definition || it->second.definition))
            diags_.error(d.node->pos, "'" + name + "' is already declared");
    }

    const Decl* resolve(const std::string& name, bool& fromNestedFunction) const {
        for (size_t i = scopes_.size(); i-- > 0;) {
            auto it = scopes_[i]->names.find(name);
            if (it != scopes_[i]->names.end()) {
                fromNestedFunction = i + 1 != scopes_.size();
                return &it->second;
            }
        }
        return nullptr;
    }

    void use(const Node& id, bool assigned) {
        if (!id.aux.empty()) return;
        bool nested = false;
        const Decl* d = resolve(id.text, nested);
        if (!d || !d->isConst) return;
        if (assigned) {
            diags_.error(id.pos, "cannot assign to const '" + id.text + "'");
            return;
        }
        if (std::find(active_.begin(), active_.end(), d->owner) == active_.end()) {
            diags_.error(id.pos, "'" + id.text + "' is used outside the block that declares it");
        } else if (!nested && before(id.pos, d->node->pos)) {
            diags_.error(id.pos, "'" + id.text + "' is used before its declaration");
        } else if (nested && d->inLoop) {
            diags_.error(id.pos, "const '" + id.text +
                                     "' of a loop is captured by a closure; declare it with var");
        }
    }

    void function(const Node& fn, SuperUse super = SuperUse::kNone) {
        FunctionScope scope;
        const Node& params = *fn.kids[0];
        bool rest = false;
        for (const NodePtr& p : params.kids) {
            scope.names.emplace(p->text, Decl{false, fn.kids[1].get(), p.get(), false, false});
            rest |= p->has(kFlagRest);
        }
        if (fn.kids[1]) collect(*fn.kids[1], scope, fn.kids[1].get(), 0);
        // Defaults see the enclosing scopes.
        for (const NodePtr& p : params.kids) {
            if (!p->kids[0]) continue;
            if (!isConstantDefault(*p->kids[0]))
                diags_.error(startOf(*p->kids[0]), "the default value of '" + p->text + "' must be a constant");
            walk(p->kids[0].get());
        }
        if (!fn.kids[1]) return;
        scopes_.push_back(&scope);
        bool savedArguments = usesArguments_;
        usesArguments_ = false;
        SuperUse savedSuper = super_;
        bool savedCalled = superCalled_;
        super_ = super;
        superCalled_ = false;
        walk(fn.kids[1].get());
        // JavaScript throws when a derived constructor never calls super; the library would
        // call the base constructor on its own.
        if (super == SuperUse::kDerivedConstructor && !superCalled_)
            diags_.error(fn.pos, "the constructor of a derived class must call super(...)");
        super_ = savedSuper;
        superCalled_ = savedCalled;
        if (rest && usesArguments_)
            diags_.error(fn.pos, "a function with '...rest' cannot use 'arguments'");
        usesArguments_ = savedArguments;
        scopes_.pop_back();
    }

    void walk(const Node* n) {
        if (!n) return;
        switch (n->kind) {
        case NodeKind::kFunction: function(*n); return;
        case NodeKind::kClass:
            // The library defines classes once, when its script runs, not in a block or a call.
            if (scopes_.size() > 1 || active_.size() > 1)
                diags_.error(n->pos, "a class is defined only at the top level of a file or package");
            classDefinition(*n);
            return;
        case NodeKind::kCall:
            if (n->kids[0]->kind == NodeKind::kSuper) {
                if (super_ != SuperUse::kDerivedConstructor)
                    diags_.error(n->kids[0]->pos, "super(...) is called only in the constructor of a derived class");
                superCalled_ = true;
            }
            break;
        case NodeKind::kSuper:
            if (super_ == SuperUse::kNone) diags_.error(n->pos, "'super' is used only in class members");
            return;
        case NodeKind::kIdent:
            if (n->text == "arguments" && n->aux.empty()) usesArguments_ = true;
            use(*n, false);
            return;
        case NodeKind::kAssign:
        case NodeKind::kUpdate:
            if (n->kids[0]->kind == NodeKind::kIdent) {
                use(*n->kids[0], true);
            } else {
                walk(n->kids[0].get());
            }
            for (size_t i = 1; i < n->kids.size(); ++i) walk(n->kids[i].get());
            return;
        case NodeKind::kForIn:
            active_.push_back(n);
            if (n->kids[0]->kind == NodeKind::kIdent) use(*n->kids[0], true);
            else walk(n->kids[0].get());
            walk(n->kids[1].get());
            walk(n->kids[2].get());
            active_.pop_back();
            return;
        default: break;
        }
        bool scope = opensScope(n->kind);
        if (scope) active_.push_back(n);
        for (const NodePtr& k : n->kids) walk(k.get());
        if (scope) active_.pop_back();
    }

    void classDefinition(const Node& cls) {
        if (result_.findClass(cls.text)) {
            diags_.error(cls.pos, "class '" + cls.text + "' is already defined");
            return;
        }
        ClassInfo info;
        info.name = cls.text;
        info.node = &cls;
        if (cls.kids[0]) info.base = cls.kids[0]->text;
        // Member names by (static, name): what is declared there so far.
        std::map<std::pair<bool, std::string>, std::string> seen;
        int nextSlot[2] = {1, 1};
        for (size_t i = 2; i < cls.kids.size(); ++i) {
            const Node& m = *cls.kids[i];
            bool isStatic = m.has(kFlagStatic);
            if (m.kind == NodeKind::kVarDecl) {
                for (const NodePtr& b : m.kids) {
                    if (!claim(seen, isStatic, b->text, "field", *b, cls.text)) continue;
                    SlotInfo s;
                    s.name = b->text;
                    s.type = b->type ? b->type->text : "*";
                    s.isStatic = isStatic;
                    s.isConst = m.text == "const";
                    s.slotId = nextSlot[isStatic]++;
                    s.initialiser = b->kids[0].get();
                    info.slots.push_back(s);
                    walkMemberCode(b->kids[0].get(), SuperUse::kMethod);
                }
                continue;
            }
            MethodDecl mi;
            mi.isStatic = isStatic;
            mi.function = &m;
            mi.name = m.text;
            bool ctor = !isStatic && (m.text == "constructor" || m.text == cls.text);
            mi.kind = ctor ? MethodDecl::kConstructor
                      : m.aux == "get" ? MethodDecl::kGetter
                      : m.aux == "set" ? MethodDecl::kSetter
                                       : MethodDecl::kMethod;
            if (ctor && !m.aux.empty()) diags_.error(m.pos, "a constructor cannot be an accessor");
            std::string what = ctor ? "constructor" : m.aux.empty() ? "method" : m.aux + "ter";
            std::string key = ctor ? std::string("constructor") : m.text;
            if (claim(seen, isStatic, key, what, m, cls.text)) info.methods.push_back(mi);
            walkMemberCode(&m, ctor && cls.kids[0] ? SuperUse::kDerivedConstructor : SuperUse::kMethod);
        }
        result_.classes.push_back(std::move(info));
    }

    // Class member code runs later, as if in a nested function.
    void walkMemberCode(const Node* n, SuperUse super) {
        if (!n) return;
        if (n->kind == NodeKind::kFunction) {
            function(*n, super);
            return;
        }
        FunctionScope none;
        scopes_.push_back(&none);
        SuperUse saved = super_;
        super_ = super;
        walk(n);
        super_ = saved;
        scopes_.pop_back();
    }

    // A getter and a setter may share a name; anything else only once.
    bool claim(std::map<std::pair<bool, std::string>, std::string>& seen, bool isStatic,
               const std::string& name, const std::string& what, const Node& at,
               const std::string& cls) {
        auto [it, fresh] = seen.emplace(std::make_pair(isStatic, name), what);
        if (fresh) return true;
        if ((it->second == "getter" && what == "setter") || (it->second == "setter" && what == "getter")) {
            it->second = "accessor";
            return true;
        }
        diags_.error(at.pos, "'" + name + "' is already declared in class '" + cls + "'");
        return false;
    }

    void checkInheritance() {
        for (const ClassInfo& c : result_.classes) {
            std::set<std::string> chain{c.name};
            const ClassInfo* at = &c;
            while (!at->base.empty()) {
                if (!chain.insert(at->base).second) {
                    diags_.error(c.node->pos, "class '" + c.name + "' inherits from itself");
                    break;
                }
                at = result_.findClass(at->base);
                if (!at) break;
            }
        }
    }

    Diagnostics& diags_;
    SemaResult result_;
    std::vector<FunctionScope*> scopes_;
    std::vector<const Node*> active_;
    bool usesArguments_ = false;
    SuperUse super_ = SuperUse::kNone;
    bool superCalled_ = false;
};

}  // namespace

const SlotInfo* ClassInfo::slot(const std::string& n, bool isStatic) const {
    for (const SlotInfo& s : slots)
        if (s.name == n && s.isStatic == isStatic) return &s;
    return nullptr;
}

const ClassInfo* SemaResult::findClass(const std::string& n) const {
    for (const ClassInfo& c : classes)
        if (c.name == n) return &c;
    return nullptr;
}

SemaResult analyze(const Node& program, Diagnostics& diags) { return Analyzer(diags).run(program); }
