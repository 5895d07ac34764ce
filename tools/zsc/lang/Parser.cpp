#include "zsc/lang/Parser.h"

#include "zsc/lang/Lexer.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace {

struct ParseError {
    SourcePos pos;
    std::string message;
};
// Thrown once the error limit is reached; unwinds the whole parse.
struct TooManyErrors {};

const std::set<std::string, std::less<>> kReserved = {
    "as",     "break",    "case",   "catch",      "class",    "const",   "continue", "default",
    "delete", "do",       "else",   "extends",    "false",    "finally", "for",      "function",
    "if",     "import",   "in",     "instanceof", "interface", "is",     "new",      "null",
    "package", "return",  "super",  "switch",     "this",     "throw",   "true",     "try",
    "typeof", "var",      "void",   "while",      "with",
};
const std::set<std::string, std::less<>> kAttributeWords = {
    "public", "private", "protected", "internal", "static", "final", "dynamic", "override", "native",
};
// Access attributes start a definition wherever they stand.
const std::set<std::string, std::less<>> kAccessWords = {"public", "private", "protected", "internal"};
const std::set<std::string, std::less<>> kDefinitionWords = {
    "function", "var", "const", "class", "interface", "namespace",
};

struct BinaryOp {
    std::string_view text;
    int prec;
};
constexpr BinaryOp kBinaryOps[] = {
    {"||", 1},  {"&&", 2},  {"|", 3},   {"^", 4},   {"&", 5},          {"==", 6},
    {"!=", 6},  {"===", 6}, {"!==", 6}, {"<", 7},   {">", 7},          {"<=", 7},
    {">=", 7},  {"<<", 8},  {">>", 8},  {">>>", 8}, {"+", 9},          {"-", 9},
    {"*", 10},  {"/", 10},  {"%", 10},
};
constexpr std::string_view kRelationalWords[] = {"instanceof", "in", "is", "as"};
constexpr int kRelationalPrec = 7;
constexpr std::string_view kAssignOps[] = {"=",  "+=", "-=",  "*=",   "/=",  "%=",  "<<=",
                                      ">>=", ">>>=", "&=", "|=", "^=", "&&=", "||="};

NodePtr make(NodeKind kind, SourcePos pos) { return std::make_unique<Node>(kind, pos); }

bool isAssignable(const Node& n) {
    return n.kind == NodeKind::kIdent || n.kind == NodeKind::kMember ||
           n.kind == NodeKind::kIndex || n.kind == NodeKind::kAttribute;
}

class Parser {
public:
    Parser(std::vector<Token> tokens, Diagnostics& diags)
        : toks_(std::move(tokens)), diags_(diags) {}

    NodePtr run() {
        auto program = make(NodeKind::kProgram, SourcePos{});
        functions_.push_back({});
        try {
            directives(*program, /*topLevel=*/true);
        } catch (const TooManyErrors&) {
        }
        return program;
    }

private:
    // What break, continue and return may refer to inside the current function.
    struct Label {
        std::string name;
        bool loop;
        // The statement it labels is itself labelled.
        bool chained = false;
    };
    struct FunctionContext {
        bool isFunction = false;
        int loops = 0;
        int switches = 0;
        std::vector<Label> labels;
        // Declared names: true for const. A const name is declared once per function, so that
        // block scoping and function scoping read it alike.
        std::map<std::string, bool> names;
    };

    class DepthGuard {
    public:
        DepthGuard(Parser& p, SourcePos pos) : p_(p) {
            if (++p_.depth_ > kMaxNestingDepth) {
                --p_.depth_;
                throw ParseError{pos, "nesting is too deep"};
            }
        }
        ~DepthGuard() { --p_.depth_; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        Parser& p_;
    };

    // Counts each link of a left-leaning chain (a + b + c, a.b.c, f()()) as one level, since the
    // tree nests there as deeply as anywhere else.
    class ChainDepth {
    public:
        explicit ChainDepth(Parser& p) : p_(p) {}
        ~ChainDepth() { p_.depth_ -= links_; }
        ChainDepth(const ChainDepth&) = delete;
        ChainDepth& operator=(const ChainDepth&) = delete;
        void link(SourcePos pos) {
            if (p_.depth_ + 1 > kMaxNestingDepth) throw ParseError{pos, "nesting is too deep"};
            ++p_.depth_;
            ++links_;
        }

    private:
        Parser& p_;
        int links_ = 0;
    };

    // ---- tokens
    const Token& tok() const { return toks_[pos_]; }
    const Token& peek(size_t ahead = 1) const {
        return toks_[std::min(pos_ + ahead, toks_.size() - 1)];
    }
    bool atEnd() const { return tok().kind == TokenKind::kEnd; }
    void advance() {
        if (!atEnd()) ++pos_;
    }
    [[noreturn]] void fail(const std::string& message) { fail(tok().pos, message); }
    [[noreturn]] void fail(SourcePos pos, const std::string& message) {
        throw ParseError{pos, message};
    }
    std::string describe(const Token& t) const {
        switch (t.kind) {
        case TokenKind::kEnd: return "end of file";
        case TokenKind::kString: return "string";
        case TokenKind::kNumber: return "number";
        default: return "'" + t.text + "'";
        }
    }
    bool accept(const char* punct) {
        if (!tok().is(punct)) return false;
        advance();
        return true;
    }
    bool acceptWord(const char* word) {
        if (!tok().isWord(word)) return false;
        advance();
        return true;
    }
    void expect(const char* punct) {
        if (!accept(punct)) fail(std::string("expected '") + punct + "' but found " + describe(tok()));
    }
    bool isName(const Token& t) const {
        return t.kind == TokenKind::kIdent && !kReserved.count(t.text);
    }
    std::string name(const char* what) {
        if (tok().kind == TokenKind::kIdent && kReserved.count(tok().text))
            fail("'" + tok().text + "' is a reserved word and cannot be used as " + what);
        if (!isName(tok())) fail(std::string("expected ") + what + " but found " + describe(tok()));
        std::string n = tok().text;
        advance();
        return n;
    }
    // Any identifier, reserved or not: names after '.', property keys.
    std::string anyName(const char* what) {
        if (tok().kind != TokenKind::kIdent)
            fail(std::string("expected ") + what + " but found " + describe(tok()));
        std::string n = tok().text;
        advance();
        return n;
    }
    void semicolon() {
        if (accept(";")) return;
        if (tok().is("}") || atEnd() || tok().newlineBefore) return;
        fail("expected ';' but found " + describe(tok()));
    }
    // Takes one '>' off the token stream, splitting '>>', '>=' and the like.
    void expectCloseAngle() {
        Token& t = toks_[pos_];
        if (t.kind == TokenKind::kPunct && t.text.size() > 1 && t.text[0] == '>') {
            t.text.erase(0, 1);
            t.pos.column += 1;
            return;
        }
        expect(">");
    }

    // ---- directives and statements
    void directives(Node& into, bool topLevel) {
        while (!atEnd() && !(tok().is("}") && !topLevel)) {
            if (tok().is("}")) {
                report(ParseError{tok().pos, "unexpected '}'"});
                advance();
                continue;
            }
            int depth = depth_;
            size_t functions = functions_.size();
            FunctionContext saved = functions_.back();
            size_t statementStart = pos_;
            try {
                into.kids.push_back(statement(topLevel));
            } catch (const ParseError& e) {
                depth_ = depth;
                functions_.resize(functions);
                // Keep the declarations made before the error, drop the half-built contexts.
                functions_.back().loops = saved.loops;
                functions_.back().switches = saved.switches;
                functions_.back().labels = saved.labels;
                report(e);
                synchronize(statementStart);
            }
        }
    }

    void report(const ParseError& e) {
        diags_.error(e.pos, e.message);
        if (diags_.all().size() >= kMaxErrors) throw TooManyErrors{};
    }

    // Skips to where the next statement plausibly starts, passing over whole brace pairs;
    // always moves on by a token.
    void synchronize(size_t statementStart) {
        size_t start = pos_;
        // Braces the failed statement opened and did not close yet.
        int braces = 0;
        for (size_t k = statementStart; k < pos_; ++k) {
            if (toks_[k].is("{")) ++braces;
            if (toks_[k].is("}")) --braces;
        }
        braces = std::max(braces, 0);
        while (!atEnd()) {
            if (braces == 0 && pos_ != start && (tok().newlineBefore || tok().is("}"))) return;
            if (tok().is("{")) {
                ++braces;
            } else if (tok().is("}")) {
                advance();
                if (--braces <= 0) return;
                continue;
            } else if (braces == 0 && tok().is(";")) {
                advance();
                return;
            }
            advance();
        }
    }

    NodePtr statement(bool topLevel = false) {
        DepthGuard guard(*this, tok().pos);
        const Token& t = tok();
        SourcePos pos = t.pos;
        if (t.is("{")) return block();
        if (t.is(";")) {
            advance();
            return make(NodeKind::kEmpty, pos);
        }
        if (t.is("[")) {
            if (NodePtr def = metadataDefinition()) return def;
        }
        if (t.kind == TokenKind::kIdent) {
            const std::string& w = t.text;
            if (w == "package") {
                if (!topLevel || functions_.size() > 1) fail("a package must be at the top level of a file");
                return packageBlock();
            }
            if (w == "import") return importDirective();
            if (w == "use" && peek().isWord("namespace") && !peek().newlineBefore) return useNamespace();
            if (w == "with") fail("'with' statements are not supported");
            if (w == "if") return ifStatement();
            if (w == "for") return forStatement();
            if (w == "while") return whileStatement();
            if (w == "do") return doStatement();
            if (w == "switch") return switchStatement();
            if (w == "break" || w == "continue") return jump();
            if (w == "return") return returnStatement();
            if (w == "throw") return throwStatement();
            if (w == "try") return tryStatement();
            if (w == "var" || w == "const") {
                NodePtr decl = varDecl(false);
                semicolon();
                return decl;
            }
            if (w == "function" && isName(peek())) return functionDeclaration({});
            if (w == "class") return classDefinition({});
            if (w == "interface") return interfaceDefinition({});
            if (w == "namespace" && isName(peek()) && !peek().newlineBefore) return namespaceDecl({});
            if (isAttributeStart()) return attributedDefinition({});
            if (isName(t) && peek().is(":")) return labeled();
        }
        auto stmt = make(NodeKind::kExprStmt, pos);
        stmt->kids.push_back(expression(false));
        semicolon();
        return stmt;
    }

    NodePtr block() {
        auto b = make(NodeKind::kBlock, tok().pos);
        expect("{");
        directives(*b, false);
        expect("}");
        return b;
    }

    NodePtr packageBlock() {
        auto pkg = make(NodeKind::kPackage, tok().pos);
        advance();
        if (isName(tok())) pkg->text = dottedName();
        expect("{");
        directives(*pkg, false);
        expect("}");
        return pkg;
    }

    std::string dottedName() {
        std::string n = name("a name");
        while (tok().is(".") && peek().kind == TokenKind::kIdent) {
            advance();
            n += "." + anyName("a name");
        }
        return n;
    }

    NodePtr importDirective() {
        auto imp = make(NodeKind::kImport, tok().pos);
        advance();
        imp->text = name("a package name");
        while (accept(".")) {
            if (accept("*")) {
                imp->text += ".*";
                break;
            }
            imp->text += "." + anyName("a name");
        }
        if (imp->text.find('.') == std::string::npos) fail(imp->pos, "an import names a package and a definition");
        semicolon();
        return imp;
    }

    NodePtr useNamespace() {
        auto use = make(NodeKind::kUseNamespace, tok().pos);
        advance();
        advance();
        use->text = dottedName();
        semicolon();
        return use;
    }

    NodePtr namespaceDecl(std::vector<std::string> attrs) {
        auto ns = make(NodeKind::kNamespaceDecl, tok().pos);
        advance();
        ns->text = name("a namespace name");
        ns->attrs = std::move(attrs);
        NodePtr value;
        if (accept("=")) {
            if (tok().kind != TokenKind::kString) fail("a namespace value must be a string");
            value = make(NodeKind::kString, tok().pos);
            value->text = tok().text;
            advance();
        }
        ns->kids.push_back(std::move(value));
        semicolon();
        return ns;
    }

    // Attributes stand before a definition on its own line: words like public or static, or the
    // name of a namespace.
    bool isAttributeStart() const {
        const Token& t = tok();
        if (t.kind != TokenKind::kIdent || kReserved.count(t.text)) return false;
        if (kAccessWords.count(t.text)) return true;
        const Token& next = peek();
        if (next.kind != TokenKind::kIdent || next.newlineBefore) return false;
        return kAttributeWords.count(next.text) || kDefinitionWords.count(next.text) ||
               (kAttributeWords.count(t.text) && !kReserved.count(next.text));
    }

    std::vector<std::string> attributes() {
        std::vector<std::string> attrs;
        for (;;) {
            const Token& t = tok();
            if (t.kind != TokenKind::kIdent || kDefinitionWords.count(t.text) || kReserved.count(t.text))
                break;
            bool followed = peek().kind == TokenKind::kIdent && !peek().newlineBefore;
            // get name() and set name() are accessors, not attributes.
            bool accessor = (t.text == "get" || t.text == "set") && peek(2).is("(");
            if (!kAccessWords.count(t.text) && (!followed || accessor)) break;
            if (std::find(attrs.begin(), attrs.end(), tok().text) != attrs.end())
                fail("attribute '" + tok().text + "' given twice");
            attrs.push_back(tok().text);
            advance();
        }
        return attrs;
    }

    NodePtr attributedDefinition(std::vector<NodePtr> meta) {
        std::vector<std::string> attrs = attributes();
        NodePtr def = definitionAfterAttributes(std::move(attrs));
        def->meta = std::move(meta);
        return def;
    }

    NodePtr definitionAfterAttributes(std::vector<std::string> attrs) {
        const Token& t = tok();
        if (t.isWord("function")) return functionDeclaration(std::move(attrs));
        if (t.isWord("class")) return classDefinition(std::move(attrs));
        if (t.isWord("interface")) return interfaceDefinition(std::move(attrs));
        if (t.isWord("namespace")) return namespaceDecl(std::move(attrs));
        if (t.isWord("var") || t.isWord("const")) {
            NodePtr decl = varDecl(false);
            decl->attrs = std::move(attrs);
            semicolon();
            return decl;
        }
        fail("expected a definition after attributes but found " + describe(t));
    }

    // [Name] or [Name(key="v", ...)] before a definition; null (and nothing consumed) when the
    // bracket opens an array literal instead.
    NodePtr metadataDefinition() {
        size_t start = pos_;
        std::vector<NodePtr> meta;
        while (tok().is("[")) {
            NodePtr m = metadataTag();
            if (!m) {
                pos_ = start;
                return nullptr;
            }
            meta.push_back(std::move(m));
        }
        const Token& t = tok();
        bool definition = t.kind == TokenKind::kIdent &&
                          (kDefinitionWords.count(t.text) || isAttributeStart());
        if (!definition) {
            pos_ = start;
            return nullptr;
        }
        return attributedDefinition(std::move(meta));
    }

    NodePtr metadataTag() {
        auto m = make(NodeKind::kMetadata, tok().pos);
        advance();
        if (tok().kind != TokenKind::kIdent) return nullptr;
        m->text = tok().text;
        advance();
        if (accept("(")) {
            while (!tok().is(")")) {
                auto arg = make(NodeKind::kMetaArg, tok().pos);
                if (tok().kind == TokenKind::kIdent && peek().is("=")) {
                    arg->text = tok().text;
                    advance();
                    advance();
                }
                if (tok().kind != TokenKind::kString && tok().kind != TokenKind::kIdent &&
                    tok().kind != TokenKind::kNumber)
                    return nullptr;
                arg->aux = tok().text;
                advance();
                m->kids.push_back(std::move(arg));
                if (!accept(",")) break;
            }
            if (!accept(")")) return nullptr;
        }
        if (!accept("]")) return nullptr;
        return m;
    }

    NodePtr labeled() {
        auto l = make(NodeKind::kLabeled, tok().pos);
        l->text = tok().text;
        advance();
        advance();
        auto& labels = functions_.back().labels;
        for (const Label& existing : labels)
            if (existing.name == l->text) fail(l->pos, "label '" + l->text + "' is already in use");
        bool loop = tok().isWord("for") || tok().isWord("while") || tok().isWord("do");
        // In "a: b: for ...", both labels name the loop: the labels just outside take the
        // innermost one's answer.
        if (loop) {
            for (auto it = labels.rbegin(); it != labels.rend() && it->chained; ++it) it->loop = true;
        }
        const bool chained = isName(tok()) && peek().is(":");
        labels.push_back(Label{l->text, loop, chained});
        l->kids.push_back(statement());
        functions_.back().labels.pop_back();
        return l;
    }

    NodePtr ifStatement() {
        auto s = make(NodeKind::kIf, tok().pos);
        advance();
        s->kids.push_back(parenthesised());
        s->kids.push_back(statement());
        s->kids.push_back(acceptWord("else") ? statement() : nullptr);
        return s;
    }

    NodePtr parenthesised() {
        expect("(");
        NodePtr e = expression(false);
        expect(")");
        return e;
    }

    NodePtr loopBody() {
        ++functions_.back().loops;
        NodePtr body = statement();
        --functions_.back().loops;
        return body;
    }

    NodePtr whileStatement() {
        auto s = make(NodeKind::kWhile, tok().pos);
        advance();
        s->kids.push_back(parenthesised());
        s->kids.push_back(loopBody());
        return s;
    }

    NodePtr doStatement() {
        auto s = make(NodeKind::kDoWhile, tok().pos);
        advance();
        s->kids.push_back(loopBody());
        if (!acceptWord("while")) fail("expected 'while' but found " + describe(tok()));
        s->kids.push_back(parenthesised());
        accept(";");
        return s;
    }

    NodePtr forStatement() {
        SourcePos pos = tok().pos;
        advance();
        const bool each = acceptWord("each");
        expect("(");
        NodePtr init;
        if (tok().isWord("var") || tok().isWord("const")) {
            init = varDecl(true);
        } else if (!tok().is(";")) {
            init = expression(true);
        }
        if (init && acceptWord("in")) {
            if (init->kind == NodeKind::kVarDecl) {
                if (init->kids.size() != 1 || init->kids[0]->kids[0])
                    fail(init->pos, "a for-in loop declares one variable without initialiser");
            } else if (!isAssignable(*init)) {
                fail(startOf(*init), "invalid target of a for-in loop");
            }
            auto s = make(NodeKind::kForIn, pos);
            if (each) s->flags |= kFlagEach;
            s->kids.push_back(std::move(init));
            s->kids.push_back(expression(false));
            expect(")");
            s->kids.push_back(loopBody());
            return s;
        }
        if (each) fail(pos, "a 'for each' loop takes 'in': for each (x in object)");
        auto s = make(NodeKind::kFor, pos);
        s->kids.push_back(std::move(init));
        expect(";");
        s->kids.push_back(tok().is(";") ? nullptr : expression(false));
        expect(";");
        s->kids.push_back(tok().is(")") ? nullptr : expression(false));
        expect(")");
        s->kids.push_back(loopBody());
        return s;
    }

    NodePtr switchStatement() {
        auto s = make(NodeKind::kSwitch, tok().pos);
        advance();
        s->kids.push_back(parenthesised());
        expect("{");
        bool sawDefault = false;
        ++functions_.back().switches;
        while (!tok().is("}")) {
            auto c = make(NodeKind::kCase, tok().pos);
            if (acceptWord("case")) {
                c->kids.push_back(expression(false));
            } else if (tok().isWord("default")) {
                if (sawDefault) fail("a switch has only one default clause");
                sawDefault = true;
                advance();
                c->kids.push_back(nullptr);
            } else {
                fail("expected 'case' or 'default' but found " + describe(tok()));
            }
            expect(":");
            while (!tok().is("}") && !tok().isWord("case") && !tok().isWord("default") && !atEnd())
                c->kids.push_back(statement());
            s->kids.push_back(std::move(c));
        }
        --functions_.back().switches;
        expect("}");
        return s;
    }

    NodePtr jump() {
        bool isBreak = tok().isWord("break");
        auto s = make(isBreak ? NodeKind::kBreak : NodeKind::kContinue, tok().pos);
        advance();
        const FunctionContext& fn = functions_.back();
        if (isName(tok()) && !tok().newlineBefore) {
            s->text = tok().text;
            advance();
            auto it = std::find_if(fn.labels.begin(), fn.labels.end(),
                                   [&](const Label& l) { return l.name == s->text; });
            if (it == fn.labels.end()) fail(s->pos, "undefined label '" + s->text + "'");
            if (!isBreak && !it->loop) fail(s->pos, "'continue' names a label that is not on a loop");
        } else if (isBreak ? fn.loops + fn.switches == 0 : fn.loops == 0) {
            fail(s->pos, isBreak ? "'break' outside a loop or switch" : "'continue' outside a loop");
        }
        semicolon();
        return s;
    }

    NodePtr returnStatement() {
        auto s = make(NodeKind::kReturn, tok().pos);
        if (!functions_.back().isFunction) fail("'return' outside a function");
        advance();
        bool bare = tok().is(";") || tok().is("}") || atEnd() || tok().newlineBefore;
        s->kids.push_back(bare ? nullptr : expression(false));
        semicolon();
        return s;
    }

    NodePtr throwStatement() {
        auto s = make(NodeKind::kThrow, tok().pos);
        advance();
        if (tok().newlineBefore || atEnd()) fail("a line break cannot follow 'throw'");
        s->kids.push_back(expression(false));
        semicolon();
        return s;
    }

    NodePtr tryStatement() {
        auto s = make(NodeKind::kTry, tok().pos);
        advance();
        s->kids.push_back(block());
        while (tok().isWord("catch")) {
            auto c = make(NodeKind::kCatch, tok().pos);
            advance();
            expect("(");
            c->text = name("a variable name");
            if (accept(":")) c->type = type();
            expect(")");
            c->kids.push_back(block());
            s->kids.push_back(std::move(c));
        }
        NodePtr fin;
        if (acceptWord("finally")) fin = block();
        if (s->kids.size() == 1 && !fin) fail("expected 'catch' or 'finally' but found " + describe(tok()));
        s->kids.push_back(std::move(fin));
        return s;
    }

    void declare(const std::string& n, bool isConst, SourcePos pos) {
        auto& names = functions_.back().names;
        auto [it, fresh] = names.emplace(n, isConst);
        if (!fresh && (isConst || it->second))
            fail(pos, "'" + n + "' is already declared in this function");
    }

    NodePtr varDecl(bool noIn) {
        auto decl = make(NodeKind::kVarDecl, tok().pos);
        decl->text = tok().text;
        advance();
        bool isConst = decl->text == "const";
        do {
            auto b = make(NodeKind::kBinding, tok().pos);
            b->text = name("a variable name");
            if (accept(":")) b->type = type();
            NodePtr init;
            if (accept("=")) init = assignment(noIn);
            else if (isConst && !(noIn && tok().isWord("in")))
                fail(b->pos, "const '" + b->text + "' needs a value");
            declare(b->text, isConst, b->pos);
            b->kids.push_back(std::move(init));
            decl->kids.push_back(std::move(b));
        } while (accept(","));
        return decl;
    }

    NodePtr type() {
        DepthGuard guard(*this, tok().pos);
        auto t = make(NodeKind::kTypeRef, tok().pos);
        if (accept("*")) {
            t->text = "*";
            return t;
        }
        if (acceptWord("void")) {
            t->text = "void";
            return t;
        }
        t->text = name("a type");
        while (tok().is(".")) {
            advance();
            if (accept("<")) {
                t->kids.push_back(type());
                expectCloseAngle();
                break;
            }
            t->text += "." + anyName("a type name");
        }
        return t;
    }

    // ---- functions and classes
    NodePtr functionDeclaration(std::vector<std::string> attrs) {
        NodePtr fn = function(/*bodyOptional=*/false, /*nameRequired=*/true);
        fn->attrs = std::move(attrs);
        return fn;
    }

    // From 'function' on: [get|set] name(params) [: type] body.
    NodePtr function(bool bodyOptional, bool nameRequired) {
        auto fn = make(NodeKind::kFunction, tok().pos);
        advance();
        if ((tok().isWord("get") || tok().isWord("set")) && peek().kind == TokenKind::kIdent &&
            !peek().is("(")) {
            fn->aux = tok().text;
            advance();
        }
        if (nameRequired || isName(tok())) fn->text = name("a function name");
        functionRest(*fn, bodyOptional);
        return fn;
    }

    void functionRest(Node& fn, bool bodyOptional) {
        functions_.push_back(FunctionContext{});
        functions_.back().isFunction = true;
        auto params = make(NodeKind::kParams, tok().pos);
        expect("(");
        while (!tok().is(")")) {
            auto p = make(NodeKind::kParam, tok().pos);
            if (accept("...")) p->flags |= kFlagRest;
            p->text = name("a parameter name");
            if (accept(":")) p->type = type();
            NodePtr init;
            if (!p->has(kFlagRest) && accept("=")) init = assignment(false);
            auto& names = functions_.back().names;
            if (!names.emplace(p->text, false).second)
                fail(p->pos, "parameter '" + p->text + "' is given twice");
            p->kids.push_back(std::move(init));
            bool rest = p->has(kFlagRest);
            params->kids.push_back(std::move(p));
            if (rest) break;
            if (!accept(",")) break;
        }
        expect(")");
        if (accept(":")) fn.type = type();
        if (fn.aux == "get" && !params->kids.empty())
            fail(params->pos, "a getter takes no parameters");
        if (fn.aux == "set" && (params->kids.size() != 1 || params->kids[0]->has(kFlagRest)))
            fail(params->pos, "a setter takes exactly one parameter");
        fn.kids.push_back(std::move(params));
        if (bodyOptional && !tok().is("{")) {
            semicolon();
            fn.kids.push_back(nullptr);
        } else {
            fn.kids.push_back(block());
        }
        functions_.pop_back();
    }

    NodePtr classDefinition(std::vector<std::string> attrs) {
        auto cls = make(NodeKind::kClass, tok().pos);
        advance();
        cls->text = name("a class name");
        cls->attrs = std::move(attrs);
        cls->kids.push_back(acceptWord("extends") ? type() : nullptr);
        auto impl = make(NodeKind::kImplements, tok().pos);
        if (acceptWord("implements")) {
            do impl->kids.push_back(type());
            while (accept(","));
        }
        cls->kids.push_back(std::move(impl));
        expect("{");
        // A class's fields are its own names, not its file's: two classes may both have a
        // constant named MAX_VALUE.
        functions_.emplace_back();
        while (!tok().is("}") && !atEnd()) {
            if (accept(";")) continue;
            cls->kids.push_back(classMember());
        }
        functions_.pop_back();
        expect("}");
        return cls;
    }

    NodePtr classMember() {
        std::vector<NodePtr> meta;
        while (tok().is("[")) {
            NodePtr m = metadataTag();
            if (!m) fail("malformed metadata");
            meta.push_back(std::move(m));
        }
        SourcePos pos = tok().pos;
        std::vector<std::string> attrs = attributes();
        bool isStatic = std::find(attrs.begin(), attrs.end(), "static") != attrs.end();
        NodePtr member;
        if (tok().isWord("function")) {
            bool native = std::find(attrs.begin(), attrs.end(), "native") != attrs.end();
            member = function(native, true);
        } else if (tok().isWord("var") || tok().isWord("const")) {
            member = varDecl(false);
            semicolon();
        } else if (tok().kind == TokenKind::kIdent) {
            member = shorthandMember();
        } else {
            fail("expected a class member but found " + describe(tok()));
        }
        if (member->kind == NodeKind::kFunction && member->text == "constructor" && isStatic)
            fail(pos, "a constructor cannot be static");
        member->attrs = std::move(attrs);
        member->meta = std::move(meta);
        if (isStatic) member->flags |= kFlagStatic;
        return member;
    }

    // The class body forms without 'function' or 'var': name() {}, get name() {}, name: T = v;
    NodePtr shorthandMember() {
        auto fn = make(NodeKind::kFunction, tok().pos);
        if ((tok().isWord("get") || tok().isWord("set")) && peek().kind == TokenKind::kIdent &&
            !peek().newlineBefore) {
            fn->aux = tok().text;
            advance();
        }
        SourcePos namePos = tok().pos;
        std::string memberName = anyName("a member name");
        if (tok().is("(")) {
            fn->text = memberName;
            functionRest(*fn, false);
            return fn;
        }
        if (!fn->aux.empty()) fail("expected '(' but found " + describe(tok()));
        auto decl = make(NodeKind::kVarDecl, namePos);
        decl->text = "var";
        auto b = make(NodeKind::kBinding, namePos);
        b->text = memberName;
        if (accept(":")) b->type = type();
        b->kids.push_back(accept("=") ? assignment(false) : nullptr);
        decl->kids.push_back(std::move(b));
        semicolon();
        return decl;
    }

    NodePtr interfaceDefinition(std::vector<std::string> attrs) {
        auto itf = make(NodeKind::kInterface, tok().pos);
        advance();
        itf->text = name("an interface name");
        itf->attrs = std::move(attrs);
        auto bases = make(NodeKind::kImplements, tok().pos);
        if (acceptWord("extends")) {
            do bases->kids.push_back(type());
            while (accept(","));
        }
        itf->kids.push_back(std::move(bases));
        expect("{");
        while (!tok().is("}") && !atEnd()) {
            if (accept(";")) continue;
            if (!tok().isWord("function")) fail("an interface holds only method declarations");
            NodePtr fn = function(true, true);
            if (fn->kids[1]) fail(fn->pos, "an interface method has no body");
            itf->kids.push_back(std::move(fn));
        }
        expect("}");
        return itf;
    }

    // ---- expressions
    NodePtr expression(bool noIn) {
        NodePtr first = assignment(noIn);
        if (!tok().is(",")) return first;
        auto seq = make(NodeKind::kSequence, first->pos);
        seq->kids.push_back(std::move(first));
        while (accept(",")) seq->kids.push_back(assignment(noIn));
        return seq;
    }

    NodePtr assignment(bool noIn) {
        DepthGuard guard(*this, tok().pos);
        NodePtr left = conditional(noIn);
        if (tok().kind != TokenKind::kPunct || tok().text.back() != '=') return left;
        for (std::string_view op : kAssignOps) {
            if (!tok().is(op)) continue;
            if (!isAssignable(*left)) fail(startOf(*left), "invalid assignment target");
            auto a = make(NodeKind::kAssign, tok().pos);
            a->text = std::string(op);
            advance();
            a->kids.push_back(std::move(left));
            a->kids.push_back(assignment(noIn));
            return a;
        }
        return left;
    }

    NodePtr conditional(bool noIn) {
        NodePtr test = binary(1, noIn);
        if (!tok().is("?")) return test;
        auto c = make(NodeKind::kConditional, tok().pos);
        advance();
        c->kids.push_back(std::move(test));
        c->kids.push_back(assignment(false));
        expect(":");
        c->kids.push_back(assignment(noIn));
        return c;
    }

    int binaryPrec(bool noIn) const {
        const Token& t = tok();
        if (t.kind == TokenKind::kPunct) {
            for (const BinaryOp& op : kBinaryOps)
                if (t.text == op.text) return op.prec;
            return 0;
        }
        if (t.kind == TokenKind::kIdent) {
            for (std::string_view w : kRelationalWords)
                if (t.text == w) return noIn && t.text == "in" ? 0 : kRelationalPrec;
        }
        return 0;
    }

    // Precedence climbing: every level is left-associative.
    NodePtr binary(int minPrec, bool noIn) {
        NodePtr left = unary();
        ChainDepth chain(*this);
        for (;;) {
            int prec = binaryPrec(noIn);
            if (prec == 0 || prec < minPrec) return left;
            auto b = make(NodeKind::kBinary, tok().pos);
            b->text = tok().text;
            chain.link(tok().pos);
            advance();
            b->kids.push_back(std::move(left));
            b->kids.push_back(binary(prec + 1, noIn));
            left = std::move(b);
        }
    }

    NodePtr unary() {
        DepthGuard guard(*this, tok().pos);
        const Token& t = tok();
        SourcePos pos = t.pos;
        if (t.is("++") || t.is("--")) {
            auto u = make(NodeKind::kUpdate, pos);
            u->text = t.text;
            u->flags |= kFlagPrefix;
            advance();
            NodePtr operand = unary();
            if (!isAssignable(*operand)) fail(startOf(*operand), "invalid operand of '" + u->text + "'");
            u->kids.push_back(std::move(operand));
            return u;
        }
        bool op = t.is("!") || t.is("~") || t.is("+") || t.is("-") || t.isWord("typeof") ||
                  t.isWord("void") || t.isWord("delete");
        if (op) {
            auto u = make(NodeKind::kUnary, pos);
            u->text = t.text;
            advance();
            u->kids.push_back(unary());
            if (u->text == "delete" && u->kids[0]->kind != NodeKind::kMember &&
                u->kids[0]->kind != NodeKind::kIndex)
                fail(pos, "'delete' applies to a property");
            return u;
        }
        return postfix();
    }

    NodePtr postfix() {
        NodePtr e = callOrMember(primaryOrNew());
        if (tok().is("=>")) fail("arrow functions are not supported");
        if ((tok().is("++") || tok().is("--")) && !tok().newlineBefore) {
            if (!isAssignable(*e)) fail(startOf(*e), "invalid operand of '" + tok().text + "'");
            auto u = make(NodeKind::kUpdate, tok().pos);
            u->text = tok().text;
            advance();
            u->kids.push_back(std::move(e));
            return u;
        }
        return e;
    }

    NodePtr primaryOrNew() {
        if (!tok().isWord("new")) return primary();
        DepthGuard guard(*this, tok().pos);
        auto n = make(NodeKind::kNew, tok().pos);
        advance();
        if (tok().is("<")) fail("vector literals are not supported");
        // new binds to the member expression before the first argument list.
        n->kids.push_back(callOrMember(primaryOrNew(), /*allowCall=*/false));
        if (tok().is("(")) {
            arguments(*n);
        } else {
            n->flags |= kFlagNoArgs;
        }
        return n;
    }

    void arguments(Node& into) {
        expect("(");
        while (!tok().is(")")) {
            into.kids.push_back(assignment(false));
            if (!accept(",")) break;
        }
        expect(")");
    }

    NodePtr callOrMember(NodePtr e, bool allowCall = true) {
        ChainDepth chain(*this);
        for (;;) {
            SourcePos pos = tok().pos;
            if (tok().is(".") || tok().is("[") || (allowCall && tok().is("("))) chain.link(pos);
            if (tok().is(".")) {
                advance();
                if (accept("<")) {
                    auto a = make(NodeKind::kTypeApply, pos);
                    a->type = type();
                    expectCloseAngle();
                    a->kids.push_back(std::move(e));
                    e = std::move(a);
                } else if (accept("@")) {
                    auto a = make(NodeKind::kAttribute, pos);
                    a->text = anyName("an attribute name");
                    a->kids.push_back(std::move(e));
                    e = std::move(a);
                } else {
                    if (tok().is("(")) fail("E4X filters are not supported");
                    if (tok().is(".")) fail("E4X descendant access is not supported");
                    auto m = make(NodeKind::kMember, pos);
                    m->text = anyName("a property name");
                    if (accept("::")) {
                        m->aux = m->text;
                        m->text = anyName("a property name");
                    }
                    m->kids.push_back(std::move(e));
                    e = std::move(m);
                }
            } else if (tok().is("[")) {
                advance();
                auto ix = make(NodeKind::kIndex, pos);
                ix->kids.push_back(std::move(e));
                ix->kids.push_back(expression(false));
                expect("]");
                e = std::move(ix);
            } else if (allowCall && tok().is("(")) {
                auto c = make(NodeKind::kCall, pos);
                c->kids.push_back(std::move(e));
                arguments(*c);
                e = std::move(c);
            } else {
                return e;
            }
        }
    }

    NodePtr primary() {
        const Token& t = tok();
        SourcePos pos = t.pos;
        switch (t.kind) {
        case TokenKind::kNumber:
        case TokenKind::kString: {
            auto n = make(t.kind == TokenKind::kNumber ? NodeKind::kNumber : NodeKind::kString, pos);
            n->text = t.text;
            advance();
            return n;
        }
        case TokenKind::kEnd: fail("unexpected end of file");
        case TokenKind::kIdent: return identifierExpression();
        case TokenKind::kPunct: break;
        }
        if (t.is("(")) {
            advance();
            DepthGuard guard(*this, pos);
            NodePtr e = expression(false);
            expect(")");
            return e;
        }
        if (t.is("[")) return arrayLiteral();
        if (t.is("{")) return objectLiteral();
        if (t.is("/") || t.is("/=")) fail("regular-expression literals are not supported");
        if (t.is("<")) fail("E4X literals are not supported");
        if (t.is("@")) fail("E4X attribute names are not supported");
        if (t.is("=>")) fail("arrow functions are not supported");
        fail("expected an expression but found " + describe(t));
    }

    NodePtr identifierExpression() {
        const Token& t = tok();
        SourcePos pos = t.pos;
        static const std::map<std::string, NodeKind> kWords = {
            {"true", NodeKind::kTrue}, {"false", NodeKind::kFalse}, {"null", NodeKind::kNull},
            {"this", NodeKind::kThis}, {"super", NodeKind::kSuper},
        };
        if (auto it = kWords.find(t.text); it != kWords.end()) {
            advance();
            if (it->second == NodeKind::kSuper && !tok().is("(") && !tok().is(".") && !tok().is("["))
                fail(pos, "'super' must be called or followed by a property");
            return make(it->second, pos);
        }
        if (t.isWord("function")) return function(false, false);
        if (t.isWord("eval")) fail("'eval' is not supported");
        if (t.isWord("class")) fail("class expressions are not supported");
        auto id = make(NodeKind::kIdent, pos);
        id->text = name("an expression");
        if (accept("::")) {
            id->aux = id->text;
            id->text = anyName("a name");
        }
        return id;
    }

    NodePtr arrayLiteral() {
        auto a = make(NodeKind::kArray, tok().pos);
        advance();
        while (!tok().is("]")) {
            if (tok().is(",")) {
                advance();
                a->kids.push_back(nullptr);
                continue;
            }
            a->kids.push_back(assignment(false));
            if (!tok().is("]")) expect(",");
        }
        expect("]");
        return a;
    }

    NodePtr objectLiteral() {
        auto o = make(NodeKind::kObject, tok().pos);
        advance();
        while (!tok().is("}")) {
            auto p = make(NodeKind::kProperty, tok().pos);
            if (tok().kind == TokenKind::kString) p->flags |= kFlagQuoted;
            if (tok().kind == TokenKind::kIdent || tok().kind == TokenKind::kString ||
                tok().kind == TokenKind::kNumber) {
                p->text = tok().text;
                advance();
            } else {
                fail("expected a property name but found " + describe(tok()));
            }
            expect(":");
            p->kids.push_back(assignment(false));
            o->kids.push_back(std::move(p));
            if (!accept(",")) break;
        }
        expect("}");
        return o;
    }

    std::vector<Token> toks_;
    Diagnostics& diags_;
    size_t pos_ = 0;
    int depth_ = 0;
    std::vector<FunctionContext> functions_;
};

}  // namespace

NodePtr parseProgram(std::string_view source, Diagnostics& diags) {
    Diagnostics lexDiags(diags.file());
    std::vector<Token> tokens = tokenize(source, lexDiags);
    Diagnostics parseDiags(diags.file());
    NodePtr program = Parser(std::move(tokens), parseDiags).run();
    // Lexer and parser errors in source order.
    std::vector<Diagnostic> all = lexDiags.all();
    all.insert(all.end(), parseDiags.all().begin(), parseDiags.all().end());
    std::stable_sort(all.begin(), all.end(), [](const Diagnostic& a, const Diagnostic& b) {
        return a.pos.line != b.pos.line ? a.pos.line < b.pos.line : a.pos.column < b.pos.column;
    });
    for (Diagnostic& d : all) diags.error(d.pos, std::move(d.message));
    return program;
}

bool isAttributeWord(std::string_view word) { return kAttributeWords.find(word) != kAttributeWords.end(); }
