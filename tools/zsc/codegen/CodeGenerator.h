#pragma once

// Turns checked programs into ABC through the writer: one script per file, whose initialiser runs
// the file's top level; top-level names as the script's traits; classes as instance and class
// records with typed slots, methods and accessors; functions as method records with their
// parameter types and constant defaults. Bodies come from `BodyEmitter`.

#include "zsc/abc/AbcBuilder.h"
#include "zsc/codegen/NameTable.h"
#include "zsc/codegen/NativeManifest.h"
#include "zsc/lang/Ast.h"
#include "zsc/sema/Sema.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The builtin library's public types that programs may name in annotations without an import.
const std::vector<std::string>& builtinTypeNames();

class CodeGenerator {
public:
    struct ClassRecord {
        const ClassInfo* info = nullptr;
        uint32_t index = 0;
        std::string base;                // "Object" without extends
        std::vector<std::string> chain;  // the classes from Object down to the base
    };

    CodeGenerator(AbcBuilder& abc, Diagnostics& diags);
    // Whether bodies announce their file and lines (on unless set off).
    void setLineRecords(bool on) { m_lineRecords = on; }
    bool lineRecords() const { return m_lineRecords; }

    // Adds the file's script. The program must have passed the checks without errors.
    void addScript(const Node& program, const SemaResult& sema);

    // For the bodies: a nested function's method record and body, reached with `initScopeDepth`
    // scopes on its chain.
    uint32_t compileFunction(const Node& fn, uint32_t initScopeDepth);
    // Classes and interfaces (an interface's record has no base and no chain).
    const ClassRecord* classRecord(const Node* classNode) const;
    // The class of that name in the file being compiled, or null.
    const ClassInfo* fileClass(const std::string& name) const;
    // The multiname of an annotation; a name that is neither a builtin type nor a class of the
    // compiled files (nor in a package) is reported, once per annotation.
    uint32_t typeName(const Node* typeRef);
    uint32_t publicName(const std::string& name);
    // The generic Vector, for `Vector.<T>` types and values.
    uint32_t vectorName();
    NameTable& names() { return m_names; }
    // The metadata records of a definition's `[Tag(key="v")]` lines.
    std::vector<uint32_t> metadataOf(const Node& definition);
    // Rows for the natives manifest, in the order the classes were added.
    const std::vector<NativeRow>& natives() const { return m_natives; }
    // The classes and interfaces added, in the order of their indexes.
    struct AddedClass {
        const Node* node = nullptr;
        std::string package;
        uint32_t index = 0;
    };
    const std::vector<AddedClass>& added() const { return m_added; }

private:
    uint32_t functionMethod(const Node& fn, uint32_t nameIndex);
    void addClass(const ClassInfo& info);
    void addInterface(const Node& iface);
    void collectInterfaces(const Node& n);
    const Node* fileInterface(const std::string& name) const;
    void checkClassHeader(const ClassInfo& info);
    void checkImplements(const ClassInfo& info, const std::string& iface, SourcePos pos);
    NativeRow nativeRow(const std::string& cls, const MethodDecl& method, uint32_t index) const;
    std::vector<AbcTrait> scriptTraits(const Node& program);
    void collectTopNames(const Node& n, std::vector<AbcTrait>& traits, std::map<std::string, size_t>& seen);
    // What the in-file bases have of a member's name: nothing, a member of its kind, the other
    // accessor only, or a member of another kind (a method, an accessor or a field).
    enum class BaseMember { kNone, kSameKind, kOtherAccessor, kClash };
    BaseMember baseMember(const ClassInfo& info, const MethodDecl& member) const;
    // Every base is a class of the files (down to Object).
    bool inFileChain(const ClassInfo& info) const;
    std::vector<std::string> chainOf(const std::string& base) const;

    AbcBuilder& m_abc;
    Diagnostics& m_diags;
    bool m_lineRecords = true;
    const SemaResult* m_sema = nullptr;
    std::map<const Node*, ClassRecord> m_classes;
    std::vector<NativeRow> m_natives;
    std::vector<AddedClass> m_added;
    std::set<const Node*> m_checkedTypes;
    NameTable m_names;
};
