#include "zsc/codegen/CodeGenerator.h"

#include "zsc/codegen/BodyEmitter.h"
#include "zsc/codegen/ConstantValue.h"

#include <algorithm>
#include <functional>

namespace {

bool hasAttribute(const Node& n, const char* attr) {
    return std::find(n.attrs.begin(), n.attrs.end(), attr) != n.attrs.end();
}

std::string typeText(const Node* type) {
    if (!type) return "*";
    std::string out = type->text;
    if (!type->kids.empty()) {
        out += ".<";
        for (size_t i = 0; i < type->kids.size(); ++i) out += (i ? "," : "") + typeText(type->kids[i].get());
        out += ">";
    }
    return out;
}

// A constant default as written, for the manifest.
std::string sourceText(const Node& n) {
    switch (n.kind) {
    case NodeKind::kString: {
        std::string out = "\"";
        for (char c : n.text) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            if (c == '\t') {
                out += "\\t";
                continue;
            }
            out += c;
        }
        return out + "\"";
    }
    case NodeKind::kTrue: return "true";
    case NodeKind::kFalse: return "false";
    case NodeKind::kNull: return "null";
    case NodeKind::kUnary: return n.text + sourceText(*n.kids[0]);
    default: return n.text;
    }
}

}  // namespace

CodeGenerator::CodeGenerator(AbcBuilder& abc, Diagnostics& diags) : m_abc(abc), m_diags(diags), m_names(abc, diags) {}

uint32_t CodeGenerator::publicName(const std::string& name) {
    return m_abc.qname(m_abc.ns(kNsPackage, ""), name);
}

uint32_t CodeGenerator::vectorName() {
    // Found in either package, so that the loader's small library (public) and the VM's own
    // (__AS3__.vec) both resolve it.
    uint32_t set = m_abc.nsSet({m_abc.ns(kNsPackage, ""), m_abc.ns(kNsPackage, "__AS3__.vec")});
    return m_abc.multiname(AbcMultiname{kMnMultiname, 0, m_abc.string("Vector"), set, 0, {}});
}

std::vector<uint32_t> CodeGenerator::metadataOf(const Node& definition) {
    std::vector<uint32_t> records;
    for (const NodePtr& m : definition.meta) {
        AbcMetadata record;
        record.name = m_abc.string(m->text);
        for (const NodePtr& arg : m->kids) record.items.emplace_back(m_abc.string(arg->text), m_abc.string(arg->aux));
        records.push_back(m_abc.metadata(std::move(record)));
    }
    return records;
}

const std::vector<std::string>& builtinTypeNames() {
    static const std::vector<std::string> names = {
        "Object", "Class", "Function", "Boolean", "int", "uint", "Number", "String", "Array", "Date", "RegExp",
        "Namespace", "QName", "XML", "XMLList", "Error", "RangeError", "TypeError", "ReferenceError", "SyntaxError",
        "EvalError", "URIError", "ArgumentError", "SecurityError", "VerifyError", "DefinitionError"};
    return names;
}

uint32_t CodeGenerator::typeName(const Node* type) {
    if (!type || type->text == "*") return 0;
    const std::string& text = type->text;
    size_t dot = text.rfind('.');
    if (text == "Vector" && type->kids.size() == 1) return m_abc.typeName(vectorName(), typeName(type->kids[0].get()));
    if (m_checkedTypes.insert(type).second) {
        const auto& builtins = builtinTypeNames();
        if (!type->kids.empty()) {
            m_diags.error(type->pos, "only Vector takes a type argument");
        } else if (dot == std::string::npos && text != "void" && !fileClass(text) && !m_names.knowsType(text) &&
                   std::find(builtins.begin(), builtins.end(), text) == builtins.end()) {
            m_diags.error(type->pos, "unknown type '" + text + "'");
        }
    }
    if (text == "void") return publicName(text);
    return m_names.type(text);
}

const CodeGenerator::ClassRecord* CodeGenerator::classRecord(const Node* classNode) const {
    auto it = m_classes.find(classNode);
    return it == m_classes.end() ? nullptr : &it->second;
}

const ClassInfo* CodeGenerator::fileClass(const std::string& name) const {
    return m_sema ? m_sema->findClass(name) : nullptr;
}

std::vector<std::string> CodeGenerator::chainOf(const std::string& base) const {
    if (base == "Object") return {"Object"};
    const ClassInfo* b = fileClass(base);
    std::vector<std::string> chain = chainOf(b && !b->base.empty() ? b->base : "Object");
    chain.push_back(base);
    return chain;
}

bool CodeGenerator::inFileChain(const ClassInfo& info) const {
    for (const ClassInfo* at = &info; at; at = fileClass(at->base))
        if (at->base.empty()) return true;
    return false;
}

CodeGenerator::BaseMember CodeGenerator::baseMember(const ClassInfo& info, const MethodDecl& member) const {
    for (const ClassInfo* at = fileClass(info.base); at; at = fileClass(at->base)) {
        bool found = false, sameKind = false, accessor = false;
        for (const MethodDecl& m : at->methods) {
            if (m.isStatic || m.kind == MethodDecl::kConstructor || m.name != member.name) continue;
            found = true;
            sameKind |= m.kind == member.kind;
            accessor |= m.kind != MethodDecl::kMethod;
        }
        if (!found && at->slot(member.name, false)) return BaseMember::kClash;
        if (found) {
            if (sameKind) return BaseMember::kSameKind;
            // A getter beside a base's setter (or the reverse) is a new accessor, not an override.
            return accessor && member.kind != MethodDecl::kMethod ? BaseMember::kOtherAccessor : BaseMember::kClash;
        }
        if (at->base.empty()) break;
    }
    return BaseMember::kNone;
}

namespace {
// Whether an identifier of that name appears anywhere below (nested functions included).
bool mentions(const Node& n, const std::string& name) {
    if (n.kind == NodeKind::kIdent && n.text == name) return true;
    for (const NodePtr& k : n.kids)
        if (k && mentions(*k, name)) return true;
    return false;
}
}  // namespace

uint32_t CodeGenerator::functionMethod(const Node& fn, uint32_t nameIndex) {
    AbcMethod method;
    method.name = nameIndex;
    method.returnType = typeName(fn.type.get());
    const Node& params = *fn.kids[0];
    bool optional = false;
    for (const NodePtr& p : params.kids) {
        if (p->has(kFlagRest)) {
            // A rest array the body never names only lets the function take extra arguments:
            // the VM need not make it.
            const bool unused = fn.kids[1] && !hasAttribute(fn, "native") && !mentions(*fn.kids[1], p->text);
            method.flags |= unused ? kMethodIgnoreRest : kMethodNeedRest;
            continue;
        }
        method.params.push_back(typeName(p->type.get()));
        if (p->kids[0]) {
            optional = true;
            std::optional<AbcValue> value = constantValue(m_abc, *p->kids[0]);
            if (!value) {
                m_diags.error(startOf(*p->kids[0]), "the default value of '" + p->text + "' must be a constant");
                value = AbcBuilder::undefinedConstant();
            }
            method.optional.push_back(*value);
        } else if (optional) {
            m_diags.error(p->pos, "parameter '" + p->text + "' without a default follows one with a default");
        }
    }
    if (hasAttribute(fn, "native")) method.flags |= kMethodNative;
    return m_abc.method(std::move(method));
}

uint32_t CodeGenerator::compileFunction(const Node& fn, uint32_t initScopeDepth) {
    uint32_t m = functionMethod(fn, m_abc.string(fn.text));
    if (!fn.kids[1]) return m;
    BodyRequest request;
    request.kind = BodyKind::kFunction;
    request.node = &fn;
    request.method = m;
    request.initScopeDepth = initScopeDepth;
    BodyEmitter(*this, m_abc, m_diags, request).emit();
    return m;
}

NativeRow CodeGenerator::nativeRow(const std::string& cls, const MethodDecl& method, uint32_t index) const {
    NativeRow row;
    row.cls = cls;
    row.member = method.name;
    row.memberKind = method.isStatic                          ? "static"
                     : method.kind == MethodDecl::kGetter     ? "getter"
                     : method.kind == MethodDecl::kSetter     ? "setter"
                                                              : "method";
    const Node& fn = *method.function;
    std::string params, defaults;
    for (const NodePtr& p : fn.kids[0]->kids) {
        if (!params.empty()) params += ",";
        params += p->has(kFlagRest) ? "..." : typeText(p->type.get());
        if (p->kids[0]) defaults += (defaults.empty() ? "" : ",") + sourceText(*p->kids[0]);
    }
    row.signature = typeText(fn.type.get()) + "(" + params + ")";
    row.defaults = defaults.empty() ? "-" : defaults;
    row.index = index;
    return row;
}

void CodeGenerator::collectInterfaces(const Node& n) {
    for (const NodePtr& k : n.kids) {
        if (!k) continue;
        if (k->kind == NodeKind::kInterface) addInterface(*k);
        else if (k->kind == NodeKind::kPackage) collectInterfaces(*k);
    }
}

void CodeGenerator::addInterface(const Node& iface) {
    AbcInstance instance;
    instance.name = m_names.definition(iface, iface.text);
    instance.flags = kInstanceInterface;
    for (const NodePtr& t : iface.kids[0]->kids) instance.interfaces.push_back(typeName(t.get()));
    instance.init = m_abc.method(AbcMethod{});  // an interface's initialiser has no body
    uint32_t ns = m_names.interfaceNamespace(iface);
    std::map<std::string, std::string> seen;  // member -> "get", "set", "" or "both"
    for (size_t i = 1; i < iface.kids.size(); ++i) {
        const Node& fn = *iface.kids[i];
        if (fn.kind != NodeKind::kFunction) continue;
        if (fn.kids[1]) m_diags.error(fn.pos, "a method of an interface has no body");
        auto [it, fresh] = seen.emplace(fn.text, fn.aux);
        bool accessorPair = !fresh && ((it->second == "get" && fn.aux == "set") || (it->second == "set" && fn.aux == "get"));
        if (!fresh && !accessorPair) {
            m_diags.error(fn.pos, "'" + fn.text + "' is already declared in interface '" + iface.text + "'");
            continue;
        }
        if (accessorPair) it->second = "both";
        uint32_t m = functionMethod(fn, m_abc.string(iface.text + "/" + fn.text));
        uint8_t kind = fn.aux == "get" ? kTraitGetter : fn.aux == "set" ? kTraitSetter : kTraitMethod;
        instance.traits.push_back(AbcTrait::method(m_abc.qname(ns, fn.text), m, kind));
    }
    AbcClass klass;
    klass.init = m_abc.method(AbcMethod{{}, 0, m_abc.string(iface.text + "$cinit"), 0, {}, {}});
    BodyRequest request;
    request.kind = BodyKind::kClassInit;
    request.method = klass.init;
    request.initScopeDepth = 1;
    BodyEmitter(*this, m_abc, m_diags, request).emit();
    ClassRecord record;
    record.index = m_abc.addClass(std::move(instance), std::move(klass));
    m_added.push_back({&iface, m_names.packageName(iface), record.index});
    m_classes[&iface] = std::move(record);
}

const Node* CodeGenerator::fileInterface(const std::string& name) const {
    for (const auto& [node, record] : m_classes)
        if (node->kind == NodeKind::kInterface && node->text == name) return node;
    return nullptr;
}

void CodeGenerator::checkImplements(const ClassInfo& info, const std::string& ifaceName, SourcePos pos) {
    const Node* iface = fileInterface(ifaceName);
    if (!iface) return;
    for (const NodePtr& t : iface->kids[0]->kids) checkImplements(info, t->text, pos);
    for (size_t i = 1; i < iface->kids.size(); ++i) {
        const Node& fn = *iface->kids[i];
        if (fn.kind != NodeKind::kFunction) continue;
        MethodDecl::Kind want = fn.aux == "get" ? MethodDecl::kGetter : fn.aux == "set" ? MethodDecl::kSetter : MethodDecl::kMethod;
        bool found = false, known = true;
        for (const ClassInfo* at = &info; at && !found; at = fileClass(at->base)) {
            for (const MethodDecl& m : at->methods)
                found |= !m.isStatic && m.kind == want && m.name == fn.text;
            if (at->base.empty()) break;
            if (!fileClass(at->base)) known = false;  // a base from elsewhere may have it
        }
        if (!found && known)
            m_diags.error(pos, "class '" + info.name + "' does not implement '" + fn.text + "' of interface '" + ifaceName + "'");
    }
}

// What the loader would refuse about a class's base and interfaces, said where they are written.
void CodeGenerator::checkClassHeader(const ClassInfo& info) {
    const Node* extends = info.node->kids[0].get();
    if (extends) {
        const std::string& base = extends->text;
        static const char* const kFinal[] = {"Boolean", "int", "uint", "Number", "String", "Class"};
        const ClassInfo* inFile = fileClass(base);
        if (fileInterface(base)) {
            m_diags.error(extends->pos, "class '" + info.name + "' cannot extend the interface '" + base + "'");
        } else if (std::find(std::begin(kFinal), std::end(kFinal), base) != std::end(kFinal)) {
            m_diags.error(extends->pos, "class '" + info.name + "' cannot extend the final class '" + base + "'");
        } else if (!inFile) {
            typeName(extends);  // an unknown name is reported there
        }
    }
    if (info.node->kids[1]) {
        for (const NodePtr& t : info.node->kids[1]->kids) {
            if (fileClass(t->text))
                m_diags.error(t->pos, "class '" + info.name + "' implements '" + t->text + "', which is not an interface");
        }
    }
}

void CodeGenerator::addClass(const ClassInfo& info) {
    checkClassHeader(info);
    ClassRecord record;
    record.info = &info;
    const bool root = info.base.empty() && m_names.isRootClass(*info.node, info.name);
    // The root class has no base to capture: it is made with null and sees only the global.
    record.base = root ? "" : info.base.empty() ? "Object" : info.base;
    if (!root) record.chain = chainOf(record.base);
    // Members find the global, the classes of the chain and their own class on their scope chain.
    const uint32_t memberDepth = uint32_t(record.chain.size()) + 2;

    m_names.enterClass(info);
    AbcInstance instance;
    instance.name = m_names.definition(*info.node, info.name);
    instance.base = root ? 0 : m_names.type(record.base);
    // Sealed unless dynamic: fields are typed slots and nothing else is added.
    instance.flags = hasAttribute(*info.node, "dynamic") ? 0 : kInstanceSealed;
    if (hasAttribute(*info.node, "final")) instance.flags |= kInstanceFinal;
    instance.protectedNs = m_names.protectedNamespace();
    if (info.node->kids[1]) {
        for (const NodePtr& t : info.node->kids[1]->kids) {
            instance.interfaces.push_back(typeName(t.get()));
            checkImplements(info, t->text, t->pos);
        }
    }
    AbcClass klass;

    auto body = [&](BodyKind kind, const Node* node, uint32_t method) {
        if (node && !node->kids[1]) return;
        BodyRequest request;
        request.kind = kind;
        request.node = node;
        request.cls = &info;
        request.method = method;
        request.initScopeDepth = memberDepth;
        request.rootClass = root;
        BodyEmitter(*this, m_abc, m_diags, request).emit();
    };

    // Instance slots follow those of the bases; with a base from outside the file the VM numbers them.
    uint32_t slotBase = 0;
    bool numbered = true;
    for (const ClassInfo* at = &info; numbered && !at->base.empty();) {
        at = fileClass(at->base);
        if (!at) {
            numbered = false;
            break;
        }
        for (const SlotInfo& s : at->slots) slotBase += s.isStatic ? 0 : 1;
    }
    for (const SlotInfo& s : info.slots) {
        uint32_t slotId = s.isStatic ? uint32_t(s.slotId) : numbered ? slotBase + uint32_t(s.slotId) : 0;
        const Node* typeNode = nullptr;
        const Node* slotNode = nullptr;
        // The declaration, for its annotation (class and vector types) and metadata.
        for (size_t i = 2; i < info.node->kids.size() && !slotNode; ++i) {
            const Node& m = *info.node->kids[i];
            if (m.kind != NodeKind::kVarDecl || m.has(kFlagStatic) != s.isStatic) continue;
            for (const NodePtr& b : m.kids) {
                if (b->text != s.name) continue;
                typeNode = b->type.get();
                slotNode = &m;
            }
        }
        uint32_t slotName = m_names.member(*slotNode, s.name);
        // A constant of a constant value is the trait's value; no code sets it.
        std::optional<AbcValue> value = s.isConst ? slotConstant(m_abc, typeNode, s.initialiser) : std::nullopt;
        AbcTrait t = s.isConst ? AbcTrait::constant(slotName, typeName(typeNode), value.value_or(AbcValue{}), slotId)
                               : AbcTrait::slot(slotName, typeName(typeNode), {}, slotId);
        if (slotNode) t.metadata = metadataOf(*slotNode);
        (s.isStatic ? klass.traits : instance.traits).push_back(t);
    }

    std::vector<NativeRow> rows;
    const MethodDecl* constructor = nullptr;
    for (const MethodDecl& mi : info.methods) {
        if (mi.kind == MethodDecl::kConstructor) {
            constructor = &mi;
            continue;
        }
        uint32_t m = functionMethod(*mi.function, m_abc.string(info.name + "/" + mi.name));
        body(mi.isStatic ? BodyKind::kStaticMethod : BodyKind::kMethod, mi.function, m);
        uint8_t kind = mi.kind == MethodDecl::kGetter ? kTraitGetter
                       : mi.kind == MethodDecl::kSetter ? kTraitSetter
                                                        : kTraitMethod;
        AbcTrait t = AbcTrait::method(m_names.member(*mi.function, mi.name), m, kind);
        // JavaScript overrides without a word; a base from elsewhere needs `override` written.
        const BaseMember base = mi.isStatic ? BaseMember::kNone : baseMember(info, mi);
        // The VM refuses a class whose method replaces a base's accessor or field, or the reverse.
        if (base == BaseMember::kClash)
            m_diags.error(mi.function->pos, std::string(mi.kind == MethodDecl::kMethod ? "method '" : "accessor '") +
                                                mi.name + "' of '" + info.name +
                                                "' cannot replace a member of another kind in its bases");
        bool declared = base == BaseMember::kSameKind;
        if (hasAttribute(*mi.function, "override")) {
            if (mi.isStatic || (!declared && inFileChain(info)))
                m_diags.error(mi.function->pos, "'" + mi.name + "' overrides nothing in the bases of '" + info.name + "'");
            declared = !mi.isStatic;
        }
        if (declared) t.attributes |= kTraitOverride;
        if (hasAttribute(*mi.function, "final")) t.attributes |= kTraitFinal;
        t.metadata = metadataOf(*mi.function);
        if (hasAttribute(*mi.function, "native")) rows.push_back(nativeRow(info.name, mi, m));
        (mi.isStatic ? klass.traits : instance.traits).push_back(t);
    }

    if (constructor) {
        instance.init = functionMethod(*constructor->function, m_abc.string(info.name));
        body(BodyKind::kConstructor, constructor->function, instance.init);
    } else {
        // Without a constructor of its own a class hands its arguments on to its base's
        // constructor, as JavaScript does.
        using PassThrough = BodyRequest::PassThrough;
        AbcMethod made;
        made.name = m_abc.string(info.name);
        made.flags = kMethodNeedRest;  // Object's constructor and a library's take any
        BodyRequest request;
        request.passThrough = info.base.empty() ? PassThrough::kNone : PassThrough::kLibrary;
        for (const ClassInfo* at = fileClass(info.base); at; at = fileClass(at->base)) {
            auto ctor = std::find_if(at->methods.begin(), at->methods.end(),
                                     [](const MethodDecl& m) { return m.kind == MethodDecl::kConstructor; });
            if (ctor != at->methods.end()) {
                // Its parameters, untyped (the base converts them): a required one is undefined
                // when not given, an optional one has the base's default, which is the same as
                // leaving it out.
                request.passThrough = PassThrough::kFixed;
                made.flags = 0;
                for (const NodePtr& p : ctor->function->kids[0]->kids) {
                    if (p->has(kFlagRest)) {
                        request.passThrough = PassThrough::kFixedAndRest;
                        made.flags = kMethodNeedRest;
                        continue;
                    }
                    std::optional<AbcValue> value;
                    if (p->kids[0]) value = constantValue(m_abc, *p->kids[0]);  // an error there is the base's
                    made.params.push_back(0);
                    made.optional.push_back(value ? *value : AbcBuilder::undefinedConstant());
                }
                request.passThroughArgs = uint32_t(made.params.size());
                break;
            }
            if (at->base.empty()) {
                request.passThrough = PassThrough::kNone;  // Object's at the end of the chain
                break;
            }
        }
        if (request.passThrough == PassThrough::kLibrary) {
            // One private method per count of arguments, each calling the base's constructor with
            // that many.
            for (uint32_t count = 0; count <= BodyRequest::kMostPassedOn; ++count) {
                AbcMethod helper;
                helper.name = m_abc.string(info.name + "/$super" + std::to_string(count));
                helper.params.assign(count, 0);
                const uint32_t m = m_abc.method(std::move(helper));
                BodyEmitter::superCallHelper(m_abc, m, count, memberDepth);
                const uint32_t traitName = m_names.privateMember("$super" + std::to_string(count));
                instance.traits.push_back(AbcTrait::method(traitName, m, kTraitMethod));
                request.passHelpers.push_back(traitName);
            }
        }
        instance.init = m_abc.method(std::move(made));
        request.kind = BodyKind::kConstructor;
        request.cls = &info;
        request.method = instance.init;
        request.initScopeDepth = memberDepth;
        request.rootClass = root;
        BodyEmitter(*this, m_abc, m_diags, request).emit();
    }

    klass.init = m_abc.method(AbcMethod{{}, 0, m_abc.string(info.name + "$cinit"), 0, {}, {}});
    body(BodyKind::kClassInit, nullptr, klass.init);

    m_names.leaveClass();
    record.index = m_abc.addClass(std::move(instance), std::move(klass));
    m_added.push_back({info.node, m_names.packageName(*info.node), record.index});
    for (const NodePtr& m : info.node->meta) {
        if (m->text != "native") continue;
        NativeRow row;
        row.kind = NativeRow::kClass;
        row.cls = info.name;
        row.index = record.index;
        for (const NodePtr& arg : m->kids) row.meta.push_back((arg->text.empty() ? "" : arg->text + "=") + arg->aux);
        m_natives.push_back(std::move(row));
    }
    m_natives.insert(m_natives.end(), rows.begin(), rows.end());
    m_classes[info.node] = std::move(record);
}

void CodeGenerator::collectTopNames(const Node& n, std::vector<AbcTrait>& traits, std::map<std::string, size_t>& seen) {
    auto add = [&](const std::string& name, AbcTrait t) {
        auto [it, fresh] = seen.emplace(name, traits.size());
        if (fresh) traits.push_back(t);
    };
    switch (n.kind) {
    case NodeKind::kVarDecl:
        for (const NodePtr& b : n.kids) {
            uint32_t type = typeName(b->type.get());
            uint32_t name = m_names.definition(n, b->text);
            std::optional<AbcValue> value =
                n.text == "const" ? slotConstant(m_abc, b->type.get(), b->kids[0].get()) : std::nullopt;
            add(b->text, n.text == "const" ? AbcTrait::constant(name, type, value.value_or(AbcValue{}))
                                           : AbcTrait::slot(name, type));
        }
        return;
    case NodeKind::kFunction:
        if (!n.text.empty()) add(n.text, AbcTrait::slot(m_names.definition(n, n.text)));
        return;
    case NodeKind::kNamespaceDecl: {
        uint32_t ns = m_names.namespaces().at(n.text);
        add(n.text, AbcTrait::constant(m_names.definition(n, n.text), publicName("Namespace"),
                                       m_abc.namespaceConstant(ns)));
        return;
    }
    case NodeKind::kClass:
    case NodeKind::kInterface: {
        const ClassRecord* r = classRecord(&n);
        if (!r) return;
        AbcTrait t = AbcTrait::klass(m_names.definition(n, n.text), r->index);
        t.metadata = metadataOf(n);
        add(n.text, t);
        return;
    }
    case NodeKind::kExprStmt:
    case NodeKind::kReturn:
    case NodeKind::kThrow:
        return;
    default:
        for (const NodePtr& k : n.kids)
            if (k) collectTopNames(*k, traits, seen);
    }
}

std::vector<AbcTrait> CodeGenerator::scriptTraits(const Node& program) {
    std::vector<AbcTrait> traits;
    std::map<std::string, size_t> seen;
    collectTopNames(program, traits, seen);
    return traits;
}

void CodeGenerator::addScript(const Node& program, const SemaResult& sema) {
    m_sema = &sema;
    m_names.prepare(program, sema);
    // Interfaces first: a class names those it implements, which the loader resolves as it reads.
    collectInterfaces(program);
    // A class is made after the classes of the file it extends, wherever those are defined (the
    // checks refused a class that inherits from itself).
    std::function<void(const ClassInfo&)> add = [&](const ClassInfo& c) {
        if (classRecord(c.node)) return;
        if (const ClassInfo* base = fileClass(c.base)) add(*base);
        addClass(c);
    };
    for (const ClassInfo& c : sema.classes) add(c);
    uint32_t init = m_abc.method(AbcMethod{});
    BodyRequest request;
    request.kind = BodyKind::kScript;
    request.node = &program;
    request.method = init;
    BodyEmitter(*this, m_abc, m_diags, request).emit();
    m_abc.script(AbcScript{init, scriptTraits(program)});
    m_sema = nullptr;
}
