#include "zsc/lang/Lexer.h"

#include <gtest/gtest.h>

namespace {

std::string kinds(std::string_view src) {
    Diagnostics diags("t.zs");
    std::string out;
    for (const Token& t : tokenize(src, diags)) {
        if (t.kind == TokenKind::kEnd) break;
        if (!out.empty()) out += ' ';
        if (t.newlineBefore) out += "\\n ";
        switch (t.kind) {
        case TokenKind::kIdent: out += "id:"; break;
        case TokenKind::kNumber: out += "num:"; break;
        case TokenKind::kString: out += "str:"; break;
        default: break;
        }
        out += t.text;
    }
    if (!diags.empty()) out += " !" + diags.all()[0].message;
    return out;
}

TEST(Lexer, TokensTable) {
    struct Case {
        const char* src;
        const char* tokens;
    } cases[] = {
        {"a>>>=b", "id:a >>>= id:b"},
        {"x>>>y>>z", "id:x >>> id:y >> id:z"},
        {"a===b!==c", "id:a === id:b !== id:c"},
        {"...r", "... id:r"},
        {"ns::n .@id", "id:ns :: id:n . @ id:id"},
        {"0x1F 1.5e3 .5 2E-2", "num:0x1F num:1.5e3 num:.5 num:2E-2"},
        {"a // c\n/* x\n */ b", "id:a \\n id:b"},
        {"a /* no break */ b", "id:a id:b"},
        {R"('it\'s' "\x41\u00e9\n")", "str:it's str:A\xC3\xA9\n"},
        {"\"line\\\ncont\"", "str:linecont"},
        {"$_x1 caf\xC3\xA9", "id:$_x1 id:caf\xC3\xA9"},
        {"a ? b : c", "id:a ? id:b : id:c"},
        {"`t ${x}` y", "id:y !template literals are not supported"},
        {"a # b", "id:a id:b !unexpected character '#'"},
        {"'open", "str:open !unterminated string"},
        {"/* open", " !unterminated comment"},
        {"0x", "num:0x !hexadecimal number without digits"},
        {"010 0.5 0", "num:010 num:0.5 num:0 !a number cannot start with 0 followed by a digit"},
        {"3in", "num:3in !identifier starts immediately after a number"},
        {"'\\u12'", "str: !malformed escape sequence"},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(c.src), c.tokens) << c.src;
}

TEST(Lexer, ErrorsAreCappedAndLexingGoesOn) {
    Diagnostics diags("t.zs");
    std::vector<Token> toks = tokenize(std::string(100000, '#') + " last", diags);
    EXPECT_EQ(diags.all().size(), kMaxErrors);
    ASSERT_EQ(toks.size(), 2u);
    EXPECT_EQ(toks[0].text, "last");
}

TEST(Lexer, PositionsCountLinesAndColumns) {
    Diagnostics diags("t.zs");
    std::vector<Token> toks = tokenize("a\n  /*\n*/ bb\n\t'x\\\ny' c", diags);
    ASSERT_EQ(toks.size(), 5u);
    EXPECT_EQ(toks[1].pos.line, 3);
    EXPECT_EQ(toks[1].pos.column, 4);
    EXPECT_EQ(toks[2].pos.line, 4);
    EXPECT_EQ(toks[2].pos.column, 2);
    // The continued string moved the line count on.
    EXPECT_EQ(toks[3].pos.line, 5);
    EXPECT_EQ(toks[3].pos.column, 4);
    EXPECT_TRUE(diags.empty());
}

}  // namespace
