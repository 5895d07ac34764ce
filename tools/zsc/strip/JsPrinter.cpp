#include "zsc/strip/JsPrinter.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

// JavaScript precedence levels, loosest first.
enum Prec : int {
    kPrecSequence = 1,
    kPrecAssign,
    kPrecConditional,
    kPrecOr,
    kPrecAnd,
    kPrecBitOr,
    kPrecBitXor,
    kPrecBitAnd,
    kPrecEquality,
    kPrecRelational,
    kPrecShift,
    kPrecAdditive,
    kPrecMultiplicative,
    kPrecUnary,
    kPrecPostfix,
    kPrecNewNoArgs,
    kPrecMember,  // calls, members, new with arguments
    kPrecPrimary,
};

int binaryPrec(const std::string& op) {
    static const std::map<std::string, int> kPrec = {
        {"||", kPrecOr},          {"&&", kPrecAnd},         {"|", kPrecBitOr},
        {"^", kPrecBitXor},       {"&", kPrecBitAnd},       {"==", kPrecEquality},
        {"!=", kPrecEquality},    {"===", kPrecEquality},   {"!==", kPrecEquality},
        {"<", kPrecRelational},   {">", kPrecRelational},   {"<=", kPrecRelational},
        {">=", kPrecRelational},  {"instanceof", kPrecRelational}, {"in", kPrecRelational},
        {"is", kPrecRelational},  {"as", kPrecRelational},  {"<<", kPrecShift},
        {">>", kPrecShift},       {">>>", kPrecShift},      {"+", kPrecAdditive},
        {"-", kPrecAdditive},     {"*", kPrecMultiplicative}, {"/", kPrecMultiplicative},
        {"%", kPrecMultiplicative},
    };
    auto it = kPrec.find(op);
    return it == kPrec.end() ? kPrecPrimary : it->second;
}

int precOf(const Node& n) {
    switch (n.kind) {
    case NodeKind::kSequence: return kPrecSequence;
    case NodeKind::kAssign: return kPrecAssign;
    case NodeKind::kConditional: return kPrecConditional;
    case NodeKind::kBinary: return binaryPrec(n.text);
    case NodeKind::kUnary: return kPrecUnary;
    case NodeKind::kUpdate: return n.has(kFlagPrefix) ? kPrecUnary : kPrecPostfix;
    case NodeKind::kNew: return n.has(kFlagNoArgs) ? kPrecNewNoArgs : kPrecMember;
    case NodeKind::kCall:
    case NodeKind::kMember:
    case NodeKind::kIndex: return kPrecMember;
    case NodeKind::kFunction: return kPrecAssign;  // parenthesised where a statement could start
    default: return kPrecPrimary;
    }
}

// The value a typed variable starts with, so JavaScript starts alike; empty for untyped.
std::string typeDefault(const Node* type) {
    if (!type || type->text == "*") return "";
    const std::string& t = type->text;
    if (t == "int" || t == "uint") return "0";
    if (t == "Number") return "NaN";
    if (t == "Boolean") return "false";
    if (t == "void") return "";
    return "null";
}

// The UTF-16 unit of a surrogate the lexer keeps as three bytes (ED A0-BF xx), else 0.
uint32_t surrogateAt(const std::string& s, size_t i) {
    if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != 0xED) return 0;
    const auto second = static_cast<unsigned char>(s[i + 1]), third = static_cast<unsigned char>(s[i + 2]);
    if (second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) return 0;
    return 0xD000u | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
}

// A string literal for Node, which reads its source as UTF-8: an escaped surrogate pair (kept by
// the lexer as two three-byte sequences) becomes its character's four bytes, a lone surrogate a
// \u escape.
std::string quote(const std::string& s) {
    static const char* kHex = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (const uint32_t unit = surrogateAt(s, i)) {
            const uint32_t low = unit < 0xDC00 ? surrogateAt(s, i + 3) : 0;
            if (low >= 0xDC00) {
                const uint32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                out += char(0xF0 | (cp >> 18));
                out += char(0x80 | ((cp >> 12) & 0x3F));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
                i += 5;
            } else {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 15];
                i += 2;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

class Printer {
public:
    Printer(Diagnostics& diags, JsDialect dialect) : diags_(diags), es5_(dialect == JsDialect::kEs5) {}

    std::string program(const Node& p) {
        collectClasses(p);
        for (const NodePtr& k : p.kids) statement(*k);
        return out_;
    }

private:
    void collectClasses(const Node& n) {
        if (n.kind == NodeKind::kClass) classes_.insert(n.text);
        for (const NodePtr& k : n.kids)
            if (k) collectClasses(*k);
    }

    void refuse(const Node& n, const std::string& what) {
        diags_.error(n.pos, what + " cannot be stripped to JavaScript");
    }

    void line(const std::string& text) {
        out_.append(size_t(indent_) * 4, ' ');
        out_ += text;
        out_ += '\n';
    }

    void checkAttributes(const Node& n, bool member) {
        for (const std::string& a : n.attrs)
            if (!(member && a == "static")) refuse(n, "attribute '" + a + "'");
        if (!n.meta.empty()) refuse(n, "metadata");
    }

    // A statement as the body of if/for/while: blocks stay on the line.
    void body(const Node& n, const std::string& head) {
        if (n.kind == NodeKind::kBlock) {
            line(head + " {");
            blockContents(n);
            line("}");
        } else {
            line(head);
            ++indent_;
            statement(n);
            --indent_;
        }
    }

    void blockContents(const Node& b) {
        ++indent_;
        for (const NodePtr& k : b.kids) statement(*k);
        --indent_;
    }

    void statement(const Node& n) {
        switch (n.kind) {
        case NodeKind::kBlock:
            line("{");
            blockContents(n);
            line("}");
            return;
        case NodeKind::kEmpty: line(";"); return;
        case NodeKind::kExprStmt: {
            std::string e = expr(*n.kids[0], kPrecSequence);
            // A statement cannot start with '{' or 'function'.
            if (startsStatementAmbiguously(*n.kids[0])) e = "(" + e + ")";
            line(e + ";");
            return;
        }
        case NodeKind::kVarDecl:
            checkAttributes(n, false);
            line(varDecl(n) + ";");
            return;
        case NodeKind::kFunction:
            checkAttributes(n, false);
            functionLines("function " + n.text, n);
            return;
        case NodeKind::kIf: ifStatement(n, "if"); return;
        case NodeKind::kFor: {
            noIn_ = true;
            std::string init = !n.kids[0]                          ? ""
                               : n.kids[0]->kind == NodeKind::kVarDecl ? varDecl(*n.kids[0])
                                                                      : expr(*n.kids[0], kPrecSequence);
            noIn_ = false;
            std::string test = n.kids[1] ? " " + expr(*n.kids[1], kPrecSequence) : "";
            std::string update = n.kids[2] ? " " + expr(*n.kids[2], kPrecSequence) : "";
            body(*n.kids[3], "for (" + init + ";" + test + ";" + update + ")");
            return;
        }
        case NodeKind::kForIn: {
            const Node& left = *n.kids[0];
            std::string target = left.kind == NodeKind::kVarDecl
                                     ? left.text + " " + left.kids[0]->text
                                     : expr(left, kPrecPostfix);
            if (n.has(kFlagEach)) refuse(n, "'for each'");
            body(*n.kids[2], "for (" + target + " in " + expr(*n.kids[1], kPrecSequence) + ")");
            return;
        }
        case NodeKind::kWhile:
            body(*n.kids[1], "while (" + expr(*n.kids[0], kPrecSequence) + ")");
            return;
        case NodeKind::kDoWhile: {
            std::string test = "while (" + expr(*n.kids[1], kPrecSequence) + ");";
            if (n.kids[0]->kind == NodeKind::kBlock) {
                line("do {");
                blockContents(*n.kids[0]);
                line("} " + test);
            } else {
                body(*n.kids[0], "do");
                line(test);
            }
            return;
        }
        case NodeKind::kSwitch:
            line("switch (" + expr(*n.kids[0], kPrecSequence) + ") {");
            ++indent_;
            for (size_t i = 1; i < n.kids.size(); ++i) {
                const Node& c = *n.kids[i];
                line(c.kids[0] ? "case " + expr(*c.kids[0], kPrecSequence) + ":" : "default:");
                ++indent_;
                for (size_t k = 1; k < c.kids.size(); ++k) statement(*c.kids[k]);
                --indent_;
            }
            --indent_;
            line("}");
            return;
        case NodeKind::kBreak:
        case NodeKind::kContinue:
            line(std::string(n.kind == NodeKind::kBreak ? "break" : "continue") +
                 (n.text.empty() ? "" : " " + n.text) + ";");
            return;
        case NodeKind::kReturn:
            line(n.kids[0] ? "return " + expr(*n.kids[0], kPrecSequence) + ";" : "return;");
            return;
        case NodeKind::kThrow: line("throw " + expr(*n.kids[0], kPrecSequence) + ";"); return;
        case NodeKind::kTry: tryStatement(n); return;
        case NodeKind::kLabeled:
            line(n.text + ":");
            statement(*n.kids[0]);
            return;
        case NodeKind::kClass: classDefinition(n); return;
        case NodeKind::kPackage:
            refuse(n, "package");
            return;
        case NodeKind::kImport: refuse(n, "import"); return;
        case NodeKind::kNamespaceDecl: refuse(n, "namespace"); return;
        case NodeKind::kUseNamespace: refuse(n, "use namespace"); return;
        case NodeKind::kInterface: return;  // it only types its implementers
        default: refuse(n, std::string("'") + nodeKindName(n.kind) + "'"); return;
        }
    }

    static bool startsStatementAmbiguously(const Node& e) {
        const Node* n = &e;
        for (;;) {
            if (n->kind == NodeKind::kObject || n->kind == NodeKind::kFunction) return true;
            bool leftmostIsChild = n->kind == NodeKind::kBinary || n->kind == NodeKind::kAssign ||
                                   n->kind == NodeKind::kConditional || n->kind == NodeKind::kSequence ||
                                   n->kind == NodeKind::kCall || n->kind == NodeKind::kMember ||
                                   n->kind == NodeKind::kIndex ||
                                   (n->kind == NodeKind::kUpdate && !n->has(kFlagPrefix));
            if (!leftmostIsChild) return false;
            // A child printed in parentheses starts with '('.
            if (precOf(*n->kids[0]) < precOf(*n) ) return false;
            n = n->kids[0].get();
        }
    }

    void ifStatement(const Node& n, const std::string& head) {
        std::string h = head + " (" + expr(*n.kids[0], kPrecSequence) + ")";
        const Node* elseBranch = n.kids[2].get();
        if (!elseBranch) {
            body(*n.kids[1], h);
            return;
        }
        // Braces around the then-branch keep a nested if from taking this else.
        if (n.kids[1]->kind == NodeKind::kBlock) {
            line(h + " {");
            blockContents(*n.kids[1]);
        } else {
            line(h + " {");
            ++indent_;
            statement(*n.kids[1]);
            --indent_;
        }
        if (elseBranch->kind == NodeKind::kIf) {
            out_.append(size_t(indent_) * 4, ' ');
            out_ += "} ";
            size_t mark = out_.size();
            int saved = indent_;
            ifStatement(*elseBranch, "else if");
            // The nested if printed its head with indentation; drop it after "} ".
            size_t first = out_.find_first_not_of(' ', mark);
            out_.erase(mark, first - mark);
            indent_ = saved;
            return;
        }
        if (elseBranch->kind == NodeKind::kBlock) {
            line("} else {");
            blockContents(*elseBranch);
        } else {
            line("} else {");
            ++indent_;
            statement(*elseBranch);
            --indent_;
        }
        line("}");
    }

    void tryStatement(const Node& n) {
        line("try {");
        blockContents(*n.kids[0]);
        size_t catches = n.kids.size() - 2;
        if (catches > 1) refuse(*n.kids[2], "a second catch clause");
        for (size_t i = 1; i + 1 < n.kids.size(); ++i) {
            const Node& c = *n.kids[i];
            if (c.type) refuse(c, "a typed catch clause");
            line("} catch (" + c.text + ") {");
            blockContents(*c.kids[0]);
        }
        if (const Node* fin = n.kids.back().get()) {
            line("} finally {");
            blockContents(*fin);
        }
        line("}");
    }

    std::string varDecl(const Node& n) {
        if (es5_ && n.text != "var") refuse(n, "'" + n.text + "' in ES5");
        std::string out = n.text + " ";
        for (size_t i = 0; i < n.kids.size(); ++i) {
            const Node& b = *n.kids[i];
            if (i) out += ", ";
            out += binding(b);
        }
        return out;
    }

    std::string binding(const Node& b) {
        std::string out = b.text;
        if (b.type) typeRef(*b.type);
        if (b.kids[0]) {
            out += " = " + expr(*b.kids[0], kPrecAssign);
        } else if (std::string d = typeDefault(b.type.get()); !d.empty() && !declared_.count(b.text)) {
            // Only the first declaration starts the variable; a later one leaves it as it is.
            out += " = " + d;
        }
        declared_.insert(b.text);
        return out;
    }

    void typeRef(const Node& t) {
        if (!t.kids.empty()) refuse(t, "a vector type");
    }

    std::string params(const Node& fn) {
        std::string out = "(";
        const Node& ps = *fn.kids[0];
        for (size_t i = 0; i < ps.kids.size(); ++i) {
            const Node& p = *ps.kids[i];
            if (i) out += ", ";
            if (es5_ && (p.has(kFlagRest) || p.kids[0])) refuse(p, "a rest or default parameter in ES5");
            if (p.has(kFlagRest)) out += "...";
            out += p.text;
            if (p.type) typeRef(*p.type);
            if (p.kids[0]) out += " = " + expr(*p.kids[0], kPrecAssign);
        }
        if (fn.type) typeRef(*fn.type);
        return out + ")";
    }

    // prologue prints lines at the start of the body (an ES5 constructor's fields).
    void functionLines(const std::string& head, const Node& fn, const std::function<void()>& prologue = {}) {
        std::string h = head + params(fn);
        if (!fn.kids[1]) {
            refuse(fn, "a function without body");
            return;
        }
        line(h + " {");
        if (prologue) {
            ++indent_;
            prologue();
            --indent_;
        }
        std::set<std::string> outer;
        outer.swap(declared_);
        blockContents(*fn.kids[1]);
        outer.swap(declared_);
        line("}");
    }

    // Whether a body calls super(...) itself (nested functions cannot).
    static bool callsSuper(const Node& n) {
        if (n.kind == NodeKind::kFunction) return false;
        if (n.kind == NodeKind::kCall && n.kids[0]->kind == NodeKind::kSuper) return true;
        for (const NodePtr& k : n.kids)
            if (k && callsSuper(*k)) return true;
        return false;
    }

    void classEs5(const Node& n) {
        const Node* base = n.kids[0].get();
        if (base) {
            typeRef(*base);
            if (!classes_.count(base->text)) refuse(*base, "a class extending '" + base->text + "' in ES5");
        }
        const std::string savedBase = base_;
        base_ = base ? base->text : "";
        const Node* ctor = nullptr;
        std::vector<const Node*> fields, members;
        for (size_t i = 2; i < n.kids.size(); ++i) {
            const Node& m = *n.kids[i];
            checkAttributes(m, true);
            if (m.kind == NodeKind::kFunction && (m.text == n.text || m.text == "constructor") && m.aux.empty() &&
                !m.has(kFlagStatic)) {
                ctor = &m;
            } else if (m.kind == NodeKind::kVarDecl && !m.has(kFlagStatic)) {
                fields.push_back(&m);
            } else {
                members.push_back(&m);
            }
        }
        auto prologue = [&] {
            for (const Node* f : fields)
                for (const NodePtr& b : f->kids) {
                    std::string value = b->kids[0] ? expr(*b->kids[0], kPrecAssign) : typeDefault(b->type.get());
                    if (b->type) typeRef(*b->type);
                    line("this." + b->text + " = " + (value.empty() ? "undefined" : value) + ";");
                }
            // A class without a constructor hands its arguments on, as the language's does.
            if (base && !ctor) line(base->text + ".apply(this, arguments);");
            if (base && ctor && !callsSuper(*ctor->kids[1])) line(base->text + ".call(this);");
        };
        if (ctor) {
            functionLines("function " + n.text, *ctor, prologue);
        } else {
            line("function " + n.text + "() {");
            ++indent_;
            prologue();
            --indent_;
            line("}");
        }
        const std::string proto = n.text + ".prototype";
        if (base) {
            line(proto + " = Object.create(" + base->text + ".prototype);");
            line(proto + ".constructor = " + n.text + ";");
        }
        // Accessors of one name go into one property, where the first of them stood.
        std::set<std::string> definedAccessors;
        for (const Node* m : members) {
            const std::string owner = m->has(kFlagStatic) ? n.text : proto;
            if (m->kind == NodeKind::kVarDecl) {
                for (const NodePtr& b : m->kids) line(n.text + "." + binding(*b) + ";");
            } else if (m->aux.empty()) {
                line(owner + "." + m->text + " = " + functionExpression(*m, "function") + ";");
            } else if (definedAccessors.insert((m->has(kFlagStatic) ? "static " : "") + m->text).second) {
                line("Object.defineProperty(" + owner + ", " + quote(m->text) + ", {");
                ++indent_;
                for (const Node* a : members)
                    if (a->kind == NodeKind::kFunction && a->text == m->text && !a->aux.empty() &&
                        a->has(kFlagStatic) == m->has(kFlagStatic))
                        line(a->aux + ": " + functionExpression(*a, "function") + ",");
                line("configurable: true");
                --indent_;
                line("});");
            }
        }
        base_ = savedBase;
    }

    void classDefinition(const Node& n) {
        checkAttributes(n, false);
        if (es5_) {
            classEs5(n);
            return;
        }
        std::string head = "class " + n.text;
        if (const Node* base = n.kids[0].get()) {
            typeRef(*base);
            head += " extends " + base->text;
        }
        line(head + " {");
        ++indent_;
        for (size_t i = 2; i < n.kids.size(); ++i) {
            const Node& m = *n.kids[i];
            checkAttributes(m, true);
            std::string prefix = m.has(kFlagStatic) ? "static " : "";
            if (m.kind == NodeKind::kVarDecl) {
                for (const NodePtr& b : m.kids) line(prefix + binding(*b) + ";");
                continue;
            }
            // A method named after its class is the constructor.
            std::string name = m.text == n.text && !m.has(kFlagStatic) ? "constructor" : m.text;
            std::string accessor = m.aux.empty() ? "" : m.aux + " ";
            functionLines(prefix + accessor + name, m);
        }
        --indent_;
        line("}");
    }

    std::string functionExpression(const Node& fn) {
        return functionExpression(fn, "function" + (fn.text.empty() ? std::string() : " " + fn.text));
    }

    std::string functionExpression(const Node& fn, const std::string& head) {
        std::string saved;
        saved.swap(out_);
        int savedIndent = indent_;
        indent_ = 0;
        functionLines(head, fn);
        std::string text;
        text.swap(out_);
        out_.swap(saved);
        indent_ = savedIndent;
        // Re-indent the body lines to the current level.
        std::string out;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            std::string l = text.substr(start, end - start);
            if (start != 0) out += "\n" + std::string(size_t(indent_) * 4, ' ');
            out += l;
            start = end + 1;
        }
        return out;
    }

    std::string wrap(const Node& n, int minPrec) {
        std::string e = exprText(n);
        return precOf(n) < minPrec ? "(" + e + ")" : e;
    }
    std::string expr(const Node& n, int minPrec) { return wrap(n, minPrec); }

    std::string args(const Node& n, size_t from) {
        std::string out = "(";
        for (size_t i = from; i < n.kids.size(); ++i) {
            if (i > from) out += ", ";
            out += expr(*n.kids[i], kPrecAssign);
        }
        return out + ")";
    }

    std::string exprText(const Node& n) {
        switch (n.kind) {
        case NodeKind::kIdent:
            if (!n.aux.empty()) refuse(n, "a qualified name");
            return n.text;
        case NodeKind::kNumber: return n.text;
        case NodeKind::kString: return quote(n.text);
        case NodeKind::kTrue: return "true";
        case NodeKind::kFalse: return "false";
        case NodeKind::kNull: return "null";
        case NodeKind::kThis: return "this";
        case NodeKind::kSuper:
            if (es5_) refuse(n, "'super' other than a call in ES5");
            return "super";
        case NodeKind::kArray: {
            std::string out = "[";
            for (size_t i = 0; i < n.kids.size(); ++i) {
                if (i) out += ", ";
                if (n.kids[i]) out += expr(*n.kids[i], kPrecAssign);
            }
            // A trailing hole needs its own comma.
            if (!n.kids.empty() && !n.kids.back()) out += ",";
            return out + "]";
        }
        case NodeKind::kObject: {
            if (n.kids.empty()) return "{}";
            std::string out = "{";
            for (size_t i = 0; i < n.kids.size(); ++i) {
                const Node& p = *n.kids[i];
                out += i ? ", " : "";
                out += (p.has(kFlagQuoted) ? quote(p.text) : p.text) + ": " +
                       expr(*p.kids[0], kPrecAssign);
            }
            return out + "}";
        }
        case NodeKind::kFunction: return functionExpression(n);
        case NodeKind::kUnary: {
            std::string operand = expr(*n.kids[0], kPrecUnary);
            bool word = std::isalpha(static_cast<unsigned char>(n.text[0]));
            // "- -a" and "+ +a" must not merge into "--a" or "++a".
            bool clash = !word && !operand.empty() && (operand[0] == '-' || operand[0] == '+');
            return n.text + (word || clash ? " " : "") + operand;
        }
        case NodeKind::kUpdate: {
            if (n.has(kFlagPrefix)) return n.text + expr(*n.kids[0], kPrecUnary);
            return expr(*n.kids[0], kPrecPostfix + 1) + n.text;
        }
        case NodeKind::kBinary: {
            if (n.text == "is" || n.text == "as") refuse(n, "'" + n.text + "'");
            int prec = binaryPrec(n.text);
            std::string text = expr(*n.kids[0], prec) + " " + n.text + " " + expr(*n.kids[1], prec + 1);
            return noIn_ && n.text == "in" ? "(" + text + ")" : text;
        }
        case NodeKind::kAssign:
            return expr(*n.kids[0], kPrecPostfix) + " " + n.text + " " + expr(*n.kids[1], kPrecAssign);
        case NodeKind::kConditional:
            return expr(*n.kids[0], kPrecOr) + " ? " + expr(*n.kids[1], kPrecAssign) + " : " +
                   expr(*n.kids[2], kPrecAssign);
        case NodeKind::kSequence: {
            std::string out;
            for (size_t i = 0; i < n.kids.size(); ++i) out += (i ? ", " : "") + expr(*n.kids[i], kPrecAssign);
            return out;
        }
        case NodeKind::kCall: {
            const Node& callee = *n.kids[0];
            if (es5_ && !base_.empty()) {
                std::string rest = args(n, 1);
                rest = rest == "()" ? "(this)" : "(this, " + rest.substr(1);
                if (callee.kind == NodeKind::kSuper) return base_ + ".call" + rest;
                if (callee.kind == NodeKind::kMember && callee.kids[0]->kind == NodeKind::kSuper &&
                    callee.aux.empty())
                    return base_ + ".prototype." + callee.text + ".call" + rest;
            }
            return expr(callee, kPrecMember) + args(n, 1);
        }
        case NodeKind::kNew: {
            const Node& callee = *n.kids[0];
            // A call inside the callee would take new's arguments.
            std::string c = containsCall(callee) ? "(" + exprText(callee) + ")" : expr(callee, kPrecMember);
            return "new " + c + (n.has(kFlagNoArgs) ? "" : args(n, 1));
        }
        case NodeKind::kMember: {
            if (!n.aux.empty()) refuse(n, "a qualified name");
            const Node& object = *n.kids[0];
            std::string o = expr(object, kPrecMember);
            if (object.kind == NodeKind::kNumber) o = "(" + o + ")";
            return o + "." + n.text;
        }
        case NodeKind::kIndex:
            return expr(*n.kids[0], kPrecMember) + "[" + expr(*n.kids[1], kPrecSequence) + "]";
        case NodeKind::kAttribute: refuse(n, "'.@'"); return expr(*n.kids[0], kPrecMember);
        case NodeKind::kTypeApply: refuse(n, "a vector type"); return expr(*n.kids[0], kPrecMember);
        default: refuse(n, std::string("'") + nodeKindName(n.kind) + "'"); return "";
        }
    }

    static bool containsCall(const Node& n) {
        if (n.kind == NodeKind::kCall) return true;
        if (n.kind == NodeKind::kMember || n.kind == NodeKind::kIndex) return containsCall(*n.kids[0]);
        return false;
    }

    Diagnostics& diags_;
    std::string out_;
    int indent_ = 0;
    bool noIn_ = false;
    bool es5_ = false;
    std::set<std::string> classes_;  // the classes the program defines
    std::set<std::string> declared_;  // the variables the function being printed declared so far
    std::string base_;               // the base of the ES5 class being printed
};

}  // namespace

std::string stripToJavaScript(const Node& program, Diagnostics& diags, JsDialect dialect) {
    return Printer(diags, dialect).program(program);
}
