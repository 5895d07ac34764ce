#pragma once

// The names a file defines and uses, as multinames: definitions go into their package's public
// or internal namespace, a namespace of the file, or a class's private or protected namespace;
// references are looked up in the open namespaces (the public one, the file's packages, imports,
// `use namespace`, and inside a class its private and protected ones), `ns::name` in that
// namespace alone. A file without packages, imports or namespaces names everything in the public
// namespace.

#include "zsc/abc/AbcBuilder.h"
#include "zsc/lang/Ast.h"
#include "zsc/sema/Sema.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class NameTable {
public:
    NameTable(AbcBuilder& abc, Diagnostics& diags);

    // Reads the file's packages, imports, namespace definitions and `use namespace` directives.
    void prepare(const Node& program, const SemaResult& sema);

    // A name looked up late in the open namespaces; the run-time name form of the same set.
    uint32_t reference(const std::string& name);
    uint32_t runtimeName();
    // `.@name`: the attribute form of a reference.
    uint32_t attribute(const std::string& name);
    // `ns::name`: the namespace must be one the file defines.
    uint32_t qualified(const std::string& ns, const std::string& name, SourcePos pos);
    // The name a top-level definition (in a package or not) is defined under.
    uint32_t definition(const Node& def, const std::string& name);
    // The name a member of the current class is defined under.
    uint32_t member(const Node& member, const std::string& name);
    // A name in the current class's private namespace, for members the compiler makes.
    uint32_t privateMember(const std::string& name);
    // An attribute that is neither a language word nor a known namespace is reported once.
    void checkAttributes(const Node& def);
    // A type: a class of the file in its package, an imported name or a dotted name in its
    // package, else public.
    uint32_t type(const std::string& text);
    // A package the file defines or imports from, for names written with their package.
    bool isPackage(const std::string& dotted) const;
    // The public class Object of the unnamed package: a builtin library's root class, which has
    // no base.
    bool isRootClass(const Node& def, const std::string& name) const {
        return name == "Object" && packageOf(&def).empty();
    }
    // The package a top-level definition is in; empty outside packages.
    std::string packageName(const Node& def) const { return packageOf(&def); }
    // A class of the files or a definition imported by name.
    bool knowsType(const std::string& name) const;
    // A method of the builtin library's classes in its builtin namespace, where Array and the
    // vectors keep the natives that take their arguments as they stand (`AS3::push`).
    uint32_t builtinMethod(const std::string& name);

    // The namespace an interface's methods are named in.
    uint32_t interfaceNamespace(const Node& iface);
    void enterClass(const ClassInfo& cls);
    void leaveClass();
    uint32_t protectedNamespace() const;  // of the current class

    // The namespaces the file defines, by name, for their traits.
    const std::map<std::string, uint32_t>& namespaces() const { return m_namespaces; }
    // The name of the method an interface of the file (or one it extends) declares under the
    // interface's namespace, the name its implementers bind too; none for another type or member.
    std::optional<uint32_t> interfaceMethod(const std::string& type, const std::string& method);

private:
    void collect(const Node& n, const std::string& package);
    std::vector<uint32_t> openNamespaces() const;
    std::string packageOf(const Node* def) const;
    uint32_t publicNs();

    AbcBuilder& m_abc;
    Diagnostics& m_diags;
    const SemaResult* m_sema = nullptr;
    std::map<const Node*, std::string> m_packageOf;  // definitions inside a package
    std::map<std::string, std::string> m_classPackage;
    std::map<std::string, uint32_t> m_namespaces;
    // Definitions whose attributes were checked: a name is asked for more than once.
    std::set<const Node*> m_attributesChecked;
    std::map<std::string, std::string> m_imported;  // definition -> package
    std::vector<std::string> m_packages;
    std::map<std::string, const Node*> m_interfaces;
    std::vector<uint32_t> m_open;
    std::map<std::string, uint32_t> m_privateNs, m_protectedNs;
    const ClassInfo* m_class = nullptr;
};
