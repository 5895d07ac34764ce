#include "zsc/codegen/NameTable.h"

#include "zsc/lang/Parser.h"

#include <algorithm>

namespace {

bool hasAttribute(const Node& n, const std::string& attr) {
    return std::find(n.attrs.begin(), n.attrs.end(), attr) != n.attrs.end();
}

}  // namespace

NameTable::NameTable(AbcBuilder& abc, Diagnostics& diags) : m_abc(abc), m_diags(diags) {}

uint32_t NameTable::publicNs() { return m_abc.ns(kNsPackage, ""); }

void NameTable::collect(const Node& n, const std::string& package) {
    for (const NodePtr& k : n.kids) {
        if (!k) continue;
        switch (k->kind) {
        case NodeKind::kPackage: {
            m_packages.push_back(k->text);
            m_open.push_back(m_abc.ns(kNsPackage, k->text));
            m_open.push_back(m_abc.ns(kNsPackageInternal, k->text));
            collect(*k, k->text);
            break;
        }
        case NodeKind::kImport: {
            const std::string& text = k->text;
            std::string package = text.substr(0, text.rfind('.'));
            m_packages.push_back(package);
            m_open.push_back(m_abc.ns(kNsPackage, package));
            std::string definition = text.substr(text.rfind('.') + 1);
            if (definition != "*") m_imported[definition] = package;
            break;
        }
        case NodeKind::kNamespaceDecl: {
            std::string uri = k->kids[0] ? k->kids[0]->text : (package.empty() ? "" : package + ":") + k->text;
            m_namespaces[k->text] = m_abc.ns(kNsNamespace, uri);
            if (!package.empty()) m_packageOf[k.get()] = package;
            break;
        }
        case NodeKind::kUseNamespace: {
            auto it = m_namespaces.find(k->text);
            if (it == m_namespaces.end()) m_diags.error(k->pos, "unknown namespace '" + k->text + "'");
            else m_open.push_back(it->second);
            break;
        }
        case NodeKind::kClass:
        case NodeKind::kInterface:
            m_classPackage[k->text] = package;
            if (!package.empty()) m_packageOf[k.get()] = package;
            if (k->kind == NodeKind::kInterface) m_interfaces[k->text] = k.get();
            break;
        case NodeKind::kFunction:
        case NodeKind::kVarDecl:
            if (!package.empty()) m_packageOf[k.get()] = package;
            break;
        default: break;
        }
    }
}

void NameTable::prepare(const Node& program, const SemaResult& sema) {
    m_sema = &sema;
    m_open = {publicNs()};
    collect(program, "");
    // Each namespace once, in the order first named.
    std::vector<uint32_t> unique;
    for (uint32_t ns : m_open)
        if (std::find(unique.begin(), unique.end(), ns) == unique.end()) unique.push_back(ns);
    m_open = std::move(unique);
}

std::string NameTable::packageOf(const Node* def) const {
    auto it = m_packageOf.find(def);
    return it == m_packageOf.end() ? "" : it->second;
}

std::vector<uint32_t> NameTable::openNamespaces() const {
    std::vector<uint32_t> set = m_open;
    if (!m_class) return set;
    // A class's private and protected namespaces are open in its code when it has such members.
    auto privateNs = m_privateNs.find(m_class->name);
    if (privateNs != m_privateNs.end()) set.push_back(privateNs->second);
    for (const ClassInfo* at = m_class; at; at = m_sema ? m_sema->findClass(at->base) : nullptr) {
        auto it = m_protectedNs.find(at->name);
        if (it != m_protectedNs.end()) set.push_back(it->second);
        if (at->base.empty()) break;
    }
    return set;
}

uint32_t NameTable::reference(const std::string& name) {
    std::vector<uint32_t> set = openNamespaces();
    // The VM keeps Vector in its own package, which every file sees without an import.
    if (name == "Vector") {
        uint32_t vec = m_abc.ns(kNsPackage, "__AS3__.vec");
        if (std::find(set.begin(), set.end(), vec) == set.end()) set.push_back(vec);
    }
    if (set.size() == 1) return m_abc.qname(set[0], name);
    return m_abc.multiname(AbcMultiname{kMnMultiname, 0, m_abc.string(name), m_abc.nsSet(set), 0, {}});
}

uint32_t NameTable::attribute(const std::string& name) {
    std::vector<uint32_t> set = openNamespaces();
    if (set.size() == 1) return m_abc.multiname(AbcMultiname{kMnQNameA, set[0], m_abc.string(name), 0, 0, {}});
    return m_abc.multiname(AbcMultiname{kMnMultinameA, 0, m_abc.string(name), m_abc.nsSet(set), 0, {}});
}

uint32_t NameTable::runtimeName() {
    return m_abc.multiname(AbcMultiname{kMnMultinameL, 0, 0, m_abc.nsSet(openNamespaces()), 0, {}});
}

uint32_t NameTable::qualified(const std::string& ns, const std::string& name, SourcePos pos) {
    auto it = m_namespaces.find(ns);
    if (it == m_namespaces.end()) {
        m_diags.error(pos, "unknown namespace '" + ns + "'");
        return m_abc.qname(publicNs(), name);
    }
    return m_abc.qname(it->second, name);
}

void NameTable::checkAttributes(const Node& def) {
    if (!m_attributesChecked.insert(&def).second) return;
    for (const std::string& a : def.attrs) {
        if (!isAttributeWord(a) && !m_namespaces.count(a)) m_diags.error(def.pos, "unknown namespace '" + a + "'");
    }
}

uint32_t NameTable::definition(const Node& def, const std::string& name) {
    checkAttributes(def);
    for (const std::string& a : def.attrs) {
        auto it = m_namespaces.find(a);
        if (it != m_namespaces.end()) return m_abc.qname(it->second, name);
    }
    std::string package = packageOf(&def);
    if (!m_packageOf.count(&def) || hasAttribute(def, "public")) return m_abc.qname(m_abc.ns(kNsPackage, package), name);
    return m_abc.qname(m_abc.ns(kNsPackageInternal, package), name);
}

uint32_t NameTable::member(const Node& member, const std::string& name) {
    checkAttributes(member);
    for (const std::string& a : member.attrs) {
        auto it = m_namespaces.find(a);
        if (it != m_namespaces.end()) return m_abc.qname(it->second, name);
    }
    if (hasAttribute(member, "private")) return m_abc.qname(m_privateNs.at(m_class->name), name);
    if (hasAttribute(member, "protected")) return m_abc.qname(protectedNamespace(), name);
    std::string package = m_class ? packageOf(m_class->node) : "";
    if (package.empty() || hasAttribute(member, "public")) return m_abc.qname(publicNs(), name);
    return m_abc.qname(m_abc.ns(kNsPackageInternal, package), name);
}

uint32_t NameTable::privateMember(const std::string& name) {
    auto it = m_privateNs.find(m_class->name);
    if (it == m_privateNs.end())
        it = m_privateNs.emplace(m_class->name, m_abc.addNamespace(kNsPrivate, m_abc.string(""))).first;
    return m_abc.qname(it->second, name);
}

bool NameTable::isPackage(const std::string& dotted) const {
    return !dotted.empty() && std::find(m_packages.begin(), m_packages.end(), dotted) != m_packages.end();
}

bool NameTable::knowsType(const std::string& name) const {
    return m_classPackage.count(name) != 0 || m_imported.count(name) != 0;
}

uint32_t NameTable::builtinMethod(const std::string& name) {
    // The URI the builtin library's source gives its namespace AS3.
    static constexpr const char* kBuiltinNamespace = "http://quenth.dev/2024/builtin";
    return m_abc.qname(m_abc.ns(kNsNamespace, kBuiltinNamespace), name);
}

uint32_t NameTable::type(const std::string& text) {
    size_t dot = text.rfind('.');
    if (dot != std::string::npos) return m_abc.qname(m_abc.ns(kNsPackage, text.substr(0, dot)), text.substr(dot + 1));
    const ClassInfo* info = m_classPackage.count(text) && m_sema ? m_sema->findClass(text) : nullptr;
    if (info) return definition(*info->node, text);
    auto iface = m_interfaces.find(text);
    if (iface != m_interfaces.end()) return definition(*iface->second, text);
    auto imported = m_imported.find(text);
    if (imported != m_imported.end()) return m_abc.qname(m_abc.ns(kNsPackage, imported->second), text);
    return m_abc.qname(publicNs(), text);
}

void NameTable::enterClass(const ClassInfo& cls) {
    m_class = &cls;
    bool hasPrivate = false, hasProtected = false;
    for (size_t i = 2; i < cls.node->kids.size(); ++i) {
        hasPrivate |= hasAttribute(*cls.node->kids[i], "private");
        hasProtected |= hasAttribute(*cls.node->kids[i], "protected");
    }
    if (hasPrivate && !m_privateNs.count(cls.name))
        m_privateNs[cls.name] = m_abc.addNamespace(kNsPrivate, m_abc.string(""));
    if (hasProtected && !m_protectedNs.count(cls.name)) {
        std::string package = m_classPackage[cls.name];
        m_protectedNs[cls.name] = m_abc.ns(kNsProtected, (package.empty() ? "" : package + ":") + cls.name);
    }
}

uint32_t NameTable::interfaceNamespace(const Node& iface) {
    std::string package = packageOf(&iface);
    return m_abc.ns(kNsNamespace, (package.empty() ? "" : package + ":") + iface.text);
}

std::optional<uint32_t> NameTable::interfaceMethod(const std::string& type, const std::string& method) {
    std::vector<const Node*> pending;
    std::set<const Node*> seen;
    if (auto it = m_interfaces.find(type); it != m_interfaces.end()) pending.push_back(it->second);
    while (!pending.empty()) {
        const Node* iface = pending.back();
        pending.pop_back();
        if (!seen.insert(iface).second) continue;
        for (size_t i = 1; i < iface->kids.size(); ++i) {
            const Node& fn = *iface->kids[i];
            if (fn.kind == NodeKind::kFunction && fn.aux.empty() && fn.text == method)
                return m_abc.qname(interfaceNamespace(*iface), method);
        }
        for (const NodePtr& base : iface->kids[0]->kids)
            if (auto it = m_interfaces.find(base->text); it != m_interfaces.end()) pending.push_back(it->second);
    }
    return std::nullopt;
}

void NameTable::leaveClass() { m_class = nullptr; }

uint32_t NameTable::protectedNamespace() const {
    auto it = m_class ? m_protectedNs.find(m_class->name) : m_protectedNs.end();
    return it == m_protectedNs.end() ? 0 : it->second;
}
