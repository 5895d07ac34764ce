#include "zsc/lang/Ast.h"

namespace {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20) {
            static const char* kHex = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string typeText(const Node& t) {
    std::string out = t.text;
    if (!t.kids.empty()) {
        out += ".<";
        for (size_t i = 0; i < t.kids.size(); ++i) {
            if (i) out += ",";
            out += typeText(*t.kids[i]);
        }
        out += ">";
    }
    return out;
}

void dump(const Node* n, std::string& out) {
    if (!n) {
        out += "_";
        return;
    }
    if (n->kind == NodeKind::kTypeRef) {
        out += ":" + typeText(*n);
        return;
    }
    out += "(";
    out += nodeKindName(n->kind);
    if (!n->text.empty() || n->kind == NodeKind::kString)
        out += " " + (n->kind == NodeKind::kString ? quoted(n->text) : n->text);
    if (!n->aux.empty())
        out += n->kind == NodeKind::kMetaArg    ? "=" + quoted(n->aux)
               : n->kind == NodeKind::kFunction ? " " + n->aux
                                                : " ns=" + n->aux;
    if (n->has(kFlagRest)) out += " rest";
    if (n->has(kFlagPrefix)) out += " prefix";
    if (n->has(kFlagStatic)) out += " static";
    if (n->has(kFlagNoArgs)) out += " noargs";
    if (n->type) out += " :" + typeText(*n->type);
    if (!n->attrs.empty()) {
        out += " {";
        for (size_t i = 0; i < n->attrs.size(); ++i) out += (i ? " " : "") + n->attrs[i];
        out += "}";
    }
    for (const NodePtr& m : n->meta) {
        out += " ";
        dump(m.get(), out);
    }
    for (const NodePtr& k : n->kids) {
        out += " ";
        dump(k.get(), out);
    }
    out += ")";
}

}  // namespace

const char* nodeKindName(NodeKind kind) {
    switch (kind) {
    case NodeKind::kProgram: return "program";
    case NodeKind::kPackage: return "package";
    case NodeKind::kImport: return "import";
    case NodeKind::kNamespaceDecl: return "namespace";
    case NodeKind::kUseNamespace: return "use";
    case NodeKind::kMetadata: return "meta";
    case NodeKind::kMetaArg: return "arg";
    case NodeKind::kVarDecl: return "decl";
    case NodeKind::kBinding: return "bind";
    case NodeKind::kFunction: return "function";
    case NodeKind::kParams: return "params";
    case NodeKind::kParam: return "param";
    case NodeKind::kClass: return "class";
    case NodeKind::kInterface: return "interface";
    case NodeKind::kImplements: return "implements";
    case NodeKind::kTypeRef: return "type";
    case NodeKind::kBlock: return "block";
    case NodeKind::kEmpty: return "empty";
    case NodeKind::kExprStmt: return "expr";
    case NodeKind::kIf: return "if";
    case NodeKind::kFor: return "for";
    case NodeKind::kForIn: return "forin";
    case NodeKind::kWhile: return "while";
    case NodeKind::kDoWhile: return "do";
    case NodeKind::kSwitch: return "switch";
    case NodeKind::kCase: return "case";
    case NodeKind::kBreak: return "break";
    case NodeKind::kContinue: return "continue";
    case NodeKind::kReturn: return "return";
    case NodeKind::kThrow: return "throw";
    case NodeKind::kTry: return "try";
    case NodeKind::kCatch: return "catch";
    case NodeKind::kLabeled: return "label";
    case NodeKind::kIdent: return "id";
    case NodeKind::kNumber: return "num";
    case NodeKind::kString: return "str";
    case NodeKind::kTrue: return "true";
    case NodeKind::kFalse: return "false";
    case NodeKind::kNull: return "null";
    case NodeKind::kThis: return "this";
    case NodeKind::kSuper: return "super";
    case NodeKind::kArray: return "array";
    case NodeKind::kObject: return "object";
    case NodeKind::kProperty: return "prop";
    case NodeKind::kUnary: return "unary";
    case NodeKind::kUpdate: return "update";
    case NodeKind::kBinary: return "bin";
    case NodeKind::kAssign: return "assign";
    case NodeKind::kConditional: return "cond";
    case NodeKind::kSequence: return "seq";
    case NodeKind::kCall: return "call";
    case NodeKind::kNew: return "new";
    case NodeKind::kMember: return "member";
    case NodeKind::kIndex: return "index";
    case NodeKind::kAttribute: return "attr";
    case NodeKind::kTypeApply: return "apply";
    }
    return "?";
}

SourcePos startOf(const Node& n) {
    switch (n.kind) {
    case NodeKind::kBinary:
    case NodeKind::kAssign:
    case NodeKind::kConditional:
    case NodeKind::kSequence:
    case NodeKind::kCall:
    case NodeKind::kMember:
    case NodeKind::kIndex:
    case NodeKind::kAttribute:
    case NodeKind::kTypeApply:
        return startOf(*n.kids[0]);
    case NodeKind::kUpdate:
        return n.has(kFlagPrefix) ? n.pos : startOf(*n.kids[0]);
    default:
        return n.pos;
    }
}

std::string dumpTree(const Node& node) {
    std::string out;
    dump(&node, out);
    return out;
}

bool holdsStatements(NodeKind k) {
    return k == NodeKind::kProgram || k == NodeKind::kBlock || k == NodeKind::kCase || k == NodeKind::kLabeled ||
           k == NodeKind::kPackage;
}
