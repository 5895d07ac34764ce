#pragma once

// The syntax tree: one node type with a kind, two strings and ordered children. What the
// strings and children hold is listed per kind; a missing optional child is a null pointer.

#include "zsc/lang/Diagnostics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class NodeKind : uint8_t {
    // Directives and definitions
    kProgram,        // kids: directives
    kPackage,        // text: dotted name (may be empty); kids: directives
    kImport,         // text: "a.b.C" or "a.b.*"
    kNamespaceDecl,  // text: name; kids: [value string or null]
    kUseNamespace,   // text: name
    kMetadata,       // text: tag; kids: kMetaArg
    kMetaArg,        // text: key (may be empty); aux: value
    kVarDecl,        // text: "var" or "const"; kids: kBinding
    kBinding,        // text: name; type; kids: [initialiser or null]
    kFunction,       // text: name (may be empty); aux: "get", "set" or ""; type: result;
                     // kids: [kParams, body kBlock or null]
    kParams,         // kids: kParam
    kParam,          // text: name; type; flags: kFlagRest; kids: [default or null]
    kClass,          // text: name; kids: [extends kTypeRef or null, kImplements, members...]
    kInterface,      // text: name; kids: [kImplements (its extends list), kFunction...]
    kImplements,     // kids: kTypeRef
    kTypeRef,        // text: "int", "*", "void", "a.b.C"; kids: type arguments (Vector.<T>)
    // Statements
    kBlock,          // kids: statements
    kEmpty,
    kExprStmt,       // kids: [expr]
    kIf,             // kids: [test, then, else or null]
    kFor,            // kids: [init or null, test or null, update or null, body]
    kForIn,          // kids: [kVarDecl or target, object, body]; flags: kFlagEach
    kWhile,          // kids: [test, body]
    kDoWhile,        // kids: [body, test]
    kSwitch,         // kids: [discriminant, kCase...]
    kCase,           // kids: [test or null for default, statements...]
    kBreak,          // text: label (may be empty)
    kContinue,       // text: label (may be empty)
    kReturn,         // kids: [value or null]
    kThrow,          // kids: [value]
    kTry,            // kids: [block, kCatch..., finally kBlock or null]
    kCatch,          // text: name; type; kids: [block]
    kLabeled,        // text: label; kids: [statement]
    // Expressions
    kIdent,          // text: name; aux: namespace for ns::name
    kNumber,         // text: as written
    kString,         // text: value
    kTrue,
    kFalse,
    kNull,
    kThis,
    kSuper,
    kArray,          // kids: elements, null for a hole
    kObject,         // kids: kProperty
    kProperty,       // text: key as written (name, number or string); flags: kFlagQuoted
    kUnary,          // text: operator ("typeof", "-", ...); kids: [operand]
    kUpdate,         // text: "++" or "--"; flags: kFlagPrefix; kids: [operand]
    kBinary,         // text: operator (including "&&", "is", "as", "instanceof", "in")
    kAssign,         // text: operator ("=", "+=", ...); kids: [target, value]
    kConditional,    // kids: [test, then, else]
    kSequence,       // kids: expressions
    kCall,           // kids: [callee, args...]
    kNew,            // kids: [callee, args...]; flags: kFlagNoArgs when written without ()
    kMember,         // text: name; aux: namespace for a.ns::name; kids: [object]
    kIndex,          // kids: [object, key]
    kAttribute,      // text: name; kids: [object]  (a.@name)
    kTypeApply,      // kids: [expr]; type: the argument  (Vector.<int>)
};

enum NodeFlags : uint32_t {
    kFlagRest = 1u << 0,
    kFlagPrefix = 1u << 1,
    kFlagQuoted = 1u << 2,
    kFlagNoArgs = 1u << 3,
    kFlagStatic = 1u << 4,
    kFlagEach = 1u << 5,  // a for-in loop over the values (`for each`)
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Node {
    NodeKind kind;
    SourcePos pos;
    std::string text;
    std::string aux;
    uint32_t flags = 0;
    NodePtr type;                    // annotation, a kTypeRef, or null
    std::vector<std::string> attrs;  // definition attributes in source order: "public", "ns", ...
    std::vector<NodePtr> meta;       // kMetadata written before a definition
    std::vector<NodePtr> kids;

    Node(NodeKind k, SourcePos p) : kind(k), pos(p) {}
    bool has(uint32_t flag) const { return (flags & flag) != 0; }
};

const char* nodeKindName(NodeKind kind);
// Kinds whose children are statements, where a named function is a declaration (elsewhere it is
// an expression, whose name only its own body sees).
bool holdsStatements(NodeKind kind);

// Where an expression starts: its leftmost token (operators and calls sit at their operator).
SourcePos startOf(const Node& node);

// A compact one-line S-expression of the tree, for tests: (kind "text" aux :type [attrs] kids).
std::string dumpTree(const Node& node);
