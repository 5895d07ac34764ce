#include "zsc/codegen/testing/ProgramGenerator.h"

#include <array>
#include <random>
#include <sstream>
#include <vector>

namespace {

enum class Ty { Int, Uint, Num, Bool, Str, Box };

const char* typeName(Ty t) {
    switch (t) {
        case Ty::Int: return "int";
        case Ty::Uint: return "uint";
        case Ty::Num: return "Number";
        case Ty::Bool: return "Boolean";
        case Ty::Str: return "String";
        case Ty::Box: return "Box";
    }
    return "*";
}

struct Var {
    std::string name;
    Ty type;
    bool assignable;
};

struct Function {
    std::string name;
    std::vector<Ty> params;
    Ty result;
    bool hasLoop;
};

// One class every program declares: typed fields, a constructor, a method and a getter.
const char* kBoxClass =
    "class Box {\n"
    "    v: int = 0;\n"
    "    u: uint = 0;\n"
    "    n: Number = 0;\n"
    "    s: String = \"\";\n"
    "    constructor(v: int, s: String) { this.v = v; this.s = s; }\n"
    "    bump(k: int): int { this.v = (this.v + k) | 0; return this.v; }\n"
    "    get twice(): Number { return this.n * 2; }\n"
    "}\n";

constexpr int kMaxDepth = 4;

class Writer {
public:
    Writer(uint64_t seed, bool js) : rng_(seed), js_(js) {}

    std::string program() {
        functions_.reserve(8);  // inFunction_ points into it
        out_ << "// generated\n" << kBoxClass;
        int functions = pick(1, 4);
        for (int i = 0; i < functions; ++i) function(i);
        out_ << "function main(): void {\n";
        scopes_.push_back({});
        inFunction_ = nullptr;
        int count = pick(6, 14);
        for (int i = 0; i < count; ++i) statement(1);
        popScope();
        out_ << "}\nmain();\nprint(\"end\");\n";
        return out_.str();
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return pick(0, 99) < percent; }
    template <size_t N>
    const char* oneOf(const std::array<const char*, N>& items) {
        return items[static_cast<size_t>(pick(0, static_cast<int>(N) - 1))];
    }

    std::string fresh(const char* prefix) { return prefix + std::to_string(next_++); }
    void indent(int depth) { out_ << std::string(static_cast<size_t>(depth) * 4, ' '); }

    std::vector<const Var*> visible(Ty t, bool mustAssign) const {
        std::vector<const Var*> found;
        for (const auto& scope : scopes_) {
            for (const auto& v : scope) {
                if (v.type == t && (!mustAssign || v.assignable)) found.push_back(&v);
            }
        }
        return found;
    }
    const Var* anyVar(Ty t, bool mustAssign = false) {
        auto found = visible(t, mustAssign);
        if (found.empty()) return nullptr;
        return found[static_cast<size_t>(pick(0, static_cast<int>(found.size()) - 1))];
    }

    // A function the current code may call: one declared earlier, and in a loop only one
    // without loops of its own (so that nested work stays small).
    const Function* callable(Ty result) {
        std::vector<const Function*> found;
        for (const auto& f : functions_) {
            if (&f == inFunction_) break;
            if (f.result == result && !(f.hasLoop && loopDepth_ > 0)) found.push_back(&f);
        }
        if (found.empty()) return nullptr;
        return found[static_cast<size_t>(pick(0, static_cast<int>(found.size()) - 1))];
    }

    std::string call(const Function& f, int depth) {
        if (f.hasLoop && inFunction_ != nullptr) loopInFunction_ = true;
        std::string text = f.name + "(";
        for (size_t i = 0; i < f.params.size(); ++i) {
            if (i != 0) text += ", ";
            text += expr(f.params[i], depth + 1);
        }
        return text + ")";
    }

    std::string expr(Ty t, int depth) {
        bool leaf = chance(25);
        switch (t) {
            case Ty::Int: return intExpr(depth, leaf);
            case Ty::Uint: return uintExpr(depth, leaf);
            case Ty::Num: return numExpr(depth, leaf);
            case Ty::Bool: return boolExpr(depth, leaf);
            case Ty::Str: return strExpr(depth, leaf);
            case Ty::Box: {
                const Var* v = anyVar(Ty::Box);
                if (v != nullptr && chance(70)) return v->name;
                return "new Box(" + expr(Ty::Int, depth + 1) + ", " + strLeaf() + ")";
            }
        }
        return "0";
    }

    std::string intLeaf() {
        const Var* v = anyVar(Ty::Int);
        if (v != nullptr && chance(60)) return v->name;
        return oneOf(std::array{"0", "1", "(-1)", "2", "7", "(-13)", "100", "2147483647", "(-2147483648)", "65535"});
    }
    std::string intExpr(int depth, bool leaf) {
        leaf = leaf || depth >= kMaxDepth;
        if (leaf) return intLeaf();
        int d = depth + 1;
        switch (pick(0, 17)) {
            case 0: return "((" + intExpr(d, false) + " + " + intExpr(d, chance(50)) + ") | 0)";
            case 1: return "((" + intExpr(d, false) + " - " + intExpr(d, chance(50)) + ") | 0)";
            case 2: return "((" + intExpr(d, false) + " * " + intExpr(d, true) + ") | 0)";
            case 3: return "(" + intExpr(d, false) + " & " + intExpr(d, true) + ")";
            case 4: return "(" + intExpr(d, false) + " ^ " + intExpr(d, true) + ")";
            case 5: return "(" + intExpr(d, false) + " << " + intExpr(d, true) + ")";
            case 6: return "(" + intExpr(d, false) + " >> " + intExpr(d, true) + ")";
            case 7: return "(~" + intExpr(d, false) + ")";
            case 8: return "(" + numExpr(d, false) + " | 0)";
            case 9: return "(" + uintExpr(d, false) + " | 0)";
            case 10: return "((" + intExpr(d, false) + " / " + intExpr(d, true) + ") | 0)";
            case 11: return "((" + intExpr(d, false) + " % " + intExpr(d, true) + ") | 0)";
            case 12: return "(" + strExpr(d, true) + ".length | 0)";
            case 13: return "(" + boolExpr(d, false) + " ? " + intExpr(d, true) + " : " + intExpr(d, true) + ")";
            case 14: {
                const Var* box = anyVar(Ty::Box);
                if (box == nullptr) return intLeaf();
                return chance(50) ? box->name + ".v" : box->name + ".bump(" + intExpr(d, true) + ")";
            }
            case 15: {
                if (const Function* f = callable(Ty::Int)) return call(*f, d);
                return intLeaf();
            }
            case 16: {
                if (closures_.empty()) return intLeaf();
                return closures_[static_cast<size_t>(pick(0, static_cast<int>(closures_.size()) - 1))] + "(" + intExpr(d, true) + ")";
            }
            default: {
                if (arrays_.empty()) return intLeaf();
                return "(" + arrays_[static_cast<size_t>(pick(0, static_cast<int>(arrays_.size()) - 1))] + ".length | 0)";
            }
        }
    }

    std::string uintLeaf() {
        const Var* v = anyVar(Ty::Uint);
        if (v != nullptr && chance(60)) return v->name;
        return oneOf(std::array{"0", "1", "4294967295", "2147483648", "3000000000", "255"});
    }
    std::string uintExpr(int depth, bool leaf) {
        leaf = leaf || depth >= kMaxDepth;
        if (leaf) return uintLeaf();
        int d = depth + 1;
        switch (pick(0, 4)) {
            case 0: return "(" + intExpr(d, false) + " >>> 0)";
            case 1: return "((" + uintExpr(d, false) + " + " + uintExpr(d, true) + ") >>> 0)";
            case 2: return "(" + uintExpr(d, false) + " >>> " + intExpr(d, true) + ")";
            case 3: {
                const Var* box = anyVar(Ty::Box);
                return box != nullptr ? box->name + ".u" : uintLeaf();
            }
            default: return "((" + uintExpr(d, false) + " - " + uintExpr(d, true) + ") >>> 0)";
        }
    }

    std::string numLeaf() {
        const Var* v = anyVar(Ty::Num);
        if (v != nullptr && chance(60)) return v->name;
        return oneOf(std::array{"0", "(-0)", "0.5", "(-1.5)", "1e21", "3.14159", "(0 / 0)", "(1 / 0)", "1e-7",
                                "0.1", "9007199254740993"});
    }
    std::string numExpr(int depth, bool leaf) {
        leaf = leaf || depth >= kMaxDepth;
        if (leaf) return chance(80) ? numLeaf() : intLeaf();
        int d = depth + 1;
        switch (pick(0, 15)) {
            case 0: return "(" + numExpr(d, false) + " + " + numExpr(d, true) + ")";
            case 1: return "(" + numExpr(d, false) + " - " + numExpr(d, true) + ")";
            case 2: return "(" + numExpr(d, false) + " * " + numExpr(d, true) + ")";
            case 3: return "(" + numExpr(d, false) + " / " + numExpr(d, true) + ")";
            case 4: return "(" + numExpr(d, false) + " % " + numExpr(d, true) + ")";
            case 5: return "(1 / " + numExpr(d, false) + ")";  // tells -0 from 0
            case 6: return "(-" + numExpr(d, false) + ")";
            case 7: return "(" + intExpr(d, false) + " + " + uintExpr(d, true) + ")";
            case 8: return "(" + intExpr(d, false) + " / " + intExpr(d, true) + ")";
            case 9: return "Math.floor(" + numExpr(d, false) + ")";
            case 10: return "Math.abs(" + numExpr(d, false) + ")";
            case 11: {
                const Var* box = anyVar(Ty::Box);
                if (box == nullptr) return numLeaf();
                return chance(50) ? box->name + ".n" : box->name + ".twice";
            }
            case 12: {
                if (const Function* f = callable(Ty::Num)) return call(*f, d);
                return numLeaf();
            }
            case 13: return "(" + uintExpr(d, false) + " * " + intExpr(d, true) + ")";
            case 14: return "(" + intExpr(d, false) + " % " + intExpr(d, true) + ")";  // -4 % 2 is -0
            default: return intExpr(d, false);
        }
    }

    std::string boolExpr(int depth, bool leaf) {
        leaf = leaf || depth >= kMaxDepth;
        if (leaf) {
            const Var* v = anyVar(Ty::Bool);
            if (v != nullptr && chance(60)) return v->name;
            return chance(50) ? "true" : "false";
        }
        int d = depth + 1;
        switch (pick(0, 9)) {
            case 0: return "(" + numExpr(d, false) + " < " + numExpr(d, true) + ")";
            case 1: return "(" + intExpr(d, false) + " == " + intExpr(d, true) + ")";
            case 2: return "(" + numExpr(d, false) + " != " + numExpr(d, false) + ")";
            case 3: return "(" + uintExpr(d, false) + " >= " + uintExpr(d, true) + ")";
            case 4: return "(!" + boolExpr(d, false) + ")";
            case 5: return "(" + strExpr(d, true) + " == " + strExpr(d, true) + ")";
            case 6: return "(" + boolExpr(d, false) + " && " + boolExpr(d, true) + ")";
            case 7: return "(" + boolExpr(d, false) + " || " + boolExpr(d, true) + ")";
            case 8: return "(" + numExpr(d, false) + " === " + numExpr(d, true) + ")";
            default: {
                if (const Function* f = callable(Ty::Bool)) return call(*f, d);
                return "(" + intExpr(d, false) + " > " + uintExpr(d, true) + ")";
            }
        }
    }

    std::string strLeaf() {
        const Var* v = anyVar(Ty::Str);
        if (v != nullptr && chance(60)) return v->name;
        return oneOf(std::array{"\"\"", "\"a\"", "\"xy\"", "\"-0\"", "\"NaN\""});
    }
    // A string holds at most one other string's text and a bounded suffix, so that strings grow
    // only linearly with the statements that run.
    std::string strExpr(int depth, bool leaf) {
        leaf = leaf || depth >= kMaxDepth;
        if (leaf) return strLeaf();
        int d = depth + 1;
        switch (pick(0, 6)) {
            case 0: return "(" + strLeaf() + " + " + intExpr(d, false) + ")";
            case 1: return "(" + strLeaf() + " + " + numExpr(d, false) + ")";
            case 2: return "(" + strLeaf() + " + " + boolExpr(d, false) + ")";
            case 3: return "(\"\" + " + uintExpr(d, false) + ")";
            case 4: {
                const Var* box = anyVar(Ty::Box);
                return box != nullptr ? box->name + ".s" : strLeaf();
            }
            case 5: {
                if (const Function* f = callable(Ty::Str)) return call(*f, d);
                return strLeaf();
            }
            default: return "(" + strLeaf() + " + \"-\" + " + oneOf(std::array{"\"a\"", "\"b\""}) + ")";
        }
    }

    // A caught value as both runners print it: the VM's own messages are not Node's, so for
    // JavaScript only an error's class and a message the program gave.
    std::string caught(const std::string& e) {
        if (!js_) return "String(" + e + ")";
        return e + " instanceof TypeError, " + e + " instanceof RangeError ? " + e + ".message : " + e +
               " instanceof Error ? \"error\" : " + e;
    }

    void catchClause(int depth, const std::string& e) {
        indent(depth);
        out_ << "} catch (" << e << ") {\n";
        indent(depth + 1);
        out_ << "print(\"caught\", " << caught(e) << ");\n";
        indent(depth);
        out_ << "}\n";
    }

    void declare(int depth, Ty t) {
        std::string name = fresh("v");
        std::string init = expr(t, 1);
        // Outside JavaScript, Number values are stored in int and uint locals: the coercions.
        if (!js_ && (t == Ty::Int || t == Ty::Uint) && chance(30)) init = numExpr(1, false);
        indent(depth);
        out_ << "var " << name << ": " << typeName(t) << " = " << init << ";\n";
        scopes_.back().push_back({name, t, true});
    }

    void assign(int depth) {
        Ty t = static_cast<Ty>(pick(0, 4));
        if (t == Ty::Str && loopDepth_ > 0) t = Ty::Num;
        const Var* target = anyVar(t, true);
        if (target == nullptr) return declare(depth, t);
        std::string value = expr(t, 1);
        if (!js_ && (t == Ty::Int || t == Ty::Uint) && chance(30)) value = numExpr(1, false);
        indent(depth);
        out_ << target->name << " = " << value << ";\n";
    }

    void printValues(int depth) {
        indent(depth);
        out_ << "print(\"p" << next_++ << "\"";
        int n = pick(1, 3);
        for (int i = 0; i < n; ++i) {
            Ty t = static_cast<Ty>(pick(0, 4));
            out_ << ", " << expr(t, 1);
        }
        out_ << ");\n";
    }

    void block(int depth, int count) {
        scopes_.push_back({});
        for (int i = 0; i < count; ++i) statement(depth);
        popScope();
    }

    // Arrays and closures declared in a finished block go out of sight with it.
    void popScope() {
        scopes_.pop_back();
        while (!arrays_.empty() && arrayScopes_.back() > scopes_.size()) {
            arrays_.pop_back();
            arrayScopes_.pop_back();
        }
        while (!closures_.empty() && closureScopes_.back() > scopes_.size()) {
            closures_.pop_back();
            closureScopes_.pop_back();
        }
    }

    void loop(int depth) {
        // Long enough for a countdown of 17 to hand the loop over; shorter when nested.
        int iterations = loopDepth_ == 0 ? pick(18, 60) : pick(2, 20);
        std::string i = fresh("i");
        ++loopDepth_;
        indent(depth);
        if (chance(70)) {
            out_ << "for (var " << i << ": int = 0; " << i << " < " << iterations << "; " << i << "++) {\n";
            scopes_.push_back({{i, Ty::Int, false}});
            if (chance(20)) {
                indent(depth + 1);
                out_ << "if (" << boolExpr(2, false) << ") continue;\n";
            }
            block(depth + 1, pick(1, 4));
            if (chance(20)) {
                indent(depth + 1);
                out_ << "if (" << i << " == " << pick(3, 17) << ") break;\n";
            }
            popScope();
        } else {
            out_ << "var " << i << ": int = 0;\n";
            indent(depth);
            out_ << "while (" << i << " < " << iterations << ") {\n";
            scopes_.push_back({{i, Ty::Int, false}});
            block(depth + 1, pick(1, 4));
            indent(depth + 1);
            out_ << i << "++;\n";
            popScope();
        }
        indent(depth);
        out_ << "}\n";
        --loopDepth_;
        if (inFunction_ != nullptr) loopInFunction_ = true;
    }

    void tryCatch(int depth) {
        std::string e = fresh("e");
        indent(depth);
        out_ << "try {\n";
        block(depth + 1, pick(0, 3));
        indent(depth + 1);
        switch (pick(0, 4)) {
            case 0: out_ << "if (" << boolExpr(2, false) << ") throw " << intExpr(2, false) << ";\n"; break;
            case 1: out_ << "if (" << boolExpr(2, false) << ") throw " << strExpr(2, false) << ";\n"; break;
            case 2: out_ << "throw new RangeError(" << strExpr(2, false) << ");\n"; break;
            case 3: {
                std::string nb = fresh("nb");
                out_ << "var " << nb << ": Box = null;\n";
                indent(depth + 1);
                out_ << "print(\"never\", " << nb << ".v);\n";
                break;
            }
            default: out_ << "print(\"in try\", " << intExpr(2, false) << ");\n"; break;
        }
        block(depth + 1, pick(0, 2));
        catchClause(depth, e);
    }

    void array(int depth) {
        if (arrays_.empty() || chance(30)) {
            std::string a = fresh("a");
            indent(depth);
            out_ << "var " << a << ": Array = [" << numExpr(2, true) << ", " << intExpr(2, true) << ", "
                 << strExpr(2, true) << "];\n";
            arraysInScope(a);
            return;
        }
        const std::string& a = arrays_[static_cast<size_t>(pick(0, static_cast<int>(arrays_.size()) - 1))];
        indent(depth);
        switch (pick(0, 2)) {
            case 0: out_ << a << "[" << intExpr(2, false) << " & 7] = " << numExpr(2, false) << ";\n"; break;
            case 1: out_ << "print(\"at\", " << a << "[" << intExpr(2, false) << "], " << a << "[" << pick(0, 9) << "]);\n"; break;
            default: out_ << "print(\"array\", " << a << ".length, " << a << ".join(\",\"));\n"; break;
        }
    }

    void arraysInScope(const std::string& a) {
        arrays_.push_back(a);
        arrayScopes_.push_back(scopes_.size());
    }

    void vector(int depth) {
        std::string v = fresh("vec");
        std::string e = fresh("e");
        int length = pick(0, 5);
        indent(depth);
        out_ << "var " << v << ": Vector.<int> = new Vector.<int>(" << length << ");\n";
        indent(depth);
        out_ << "try {\n";
        for (int k = 0; k < 3; ++k) {
            indent(depth + 1);
            out_ << v << "[" << pick(0, length + 1) << "] = " << intExpr(2, false) << ";\n";
            indent(depth + 1);
            out_ << "print(\"vec\", " << v << "[" << intExpr(2, false) << " & 7], " << v << ".length);\n";
        }
        catchClause(depth, e);
    }

    void closure(int depth) {
        const Var* captured = anyVar(Ty::Int, true);
        if (captured == nullptr) return declare(depth, Ty::Int);
        std::string c = fresh("c");
        indent(depth);
        if (chance(50)) {
            out_ << "var " << c << " = function (x: int): int { return (x + " << captured->name << ") | 0; };\n";
        } else {
            out_ << "var " << c << " = function (x: int): int { " << captured->name << " = (" << captured->name
                 << " + x) | 0; return " << captured->name << "; };\n";
        }
        closures_.push_back(c);
        closureScopes_.push_back(scopes_.size());
    }

    void boxFields(int depth) {
        const Var* box = anyVar(Ty::Box);
        if (box == nullptr) return declare(depth, Ty::Box);
        indent(depth);
        switch (pick(0, 3)) {
            case 0: out_ << box->name << ".v = " << (js_ || chance(50) ? intExpr(1, false) : numExpr(1, false)) << ";\n"; break;
            case 1: out_ << box->name << ".u = " << uintExpr(1, false) << ";\n"; break;
            case 2: out_ << box->name << ".n = " << numExpr(1, false) << ";\n"; break;
            default:
                if (loopDepth_ > 0) {
                    out_ << "print(\"box\", " << box->name << ".v, " << box->name << ".n, " << box->name << ".s);\n";
                } else {
                    out_ << box->name << ".s = " << strExpr(1, false) << ";\n";
                }
                break;
        }
    }

    void statement(int depth) {
        bool nested = depth >= 4 || loopDepth_ >= 2;
        switch (pick(0, 13)) {
            case 0: case 1: return declare(depth, static_cast<Ty>(pick(0, 5)));
            case 2: case 3: return assign(depth);
            case 4: case 5: return printValues(depth);
            case 6:
                if (nested || (inFunction_ != nullptr && loopDepth_ > 0)) return printValues(depth);
                return loop(depth);
            case 7: {
                if (nested) return assign(depth);
                indent(depth);
                out_ << "if (" << boolExpr(1, false) << ") {\n";
                block(depth + 1, pick(1, 3));
                indent(depth);
                out_ << "} else {\n";
                block(depth + 1, pick(0, 2));
                indent(depth);
                out_ << "}\n";
                return;
            }
            case 8:
                if (nested) return printValues(depth);
                return tryCatch(depth);
            case 9: return array(depth);
            case 10:
                if (js_ || nested) return printValues(depth);
                return vector(depth);
            case 11: return closure(depth);
            default: return boxFields(depth);
        }
    }

    void function(int index) {
        Function f{"f" + std::to_string(index), {}, static_cast<Ty>(pick(0, 4)), false};
        if (f.result == Ty::Uint) f.result = Ty::Int;
        int params = pick(0, 3);
        for (int i = 0; i < params; ++i) f.params.push_back(static_cast<Ty>(pick(0, 4)));
        functions_.push_back(f);
        inFunction_ = &functions_.back();
        loopInFunction_ = false;
        out_ << "function " << f.name << "(";
        scopes_.push_back({});
        for (size_t i = 0; i < f.params.size(); ++i) {
            std::string p = "p" + std::to_string(i);
            if (i != 0) out_ << ", ";
            out_ << p << ": " << typeName(f.params[i]);
            scopes_.back().push_back({p, f.params[i], true});
        }
        out_ << "): " << typeName(f.result) << " {\n";
        int count = pick(1, 5);
        for (int i = 0; i < count; ++i) statement(1);
        indent(1);
        out_ << "return " << expr(f.result, 1) << ";\n";
        popScope();
        out_ << "}\n";
        functions_.back().hasLoop = loopInFunction_;
    }

    std::mt19937_64 rng_;
    bool js_;
    std::ostringstream out_;
    std::vector<std::vector<Var>> scopes_;
    std::vector<Function> functions_;
    std::vector<std::string> arrays_;
    std::vector<size_t> arrayScopes_;
    std::vector<std::string> closures_;
    std::vector<size_t> closureScopes_;
    const Function* inFunction_ = nullptr;
    bool loopInFunction_ = false;
    int loopDepth_ = 0;
    int next_ = 0;
};

}  // namespace

std::string ProgramGenerator::generate(uint64_t seed, bool jsCompatible) {
    return Writer(seed, jsCompatible).program();
}
