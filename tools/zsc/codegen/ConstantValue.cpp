#include "zsc/codegen/ConstantValue.h"

#include <cmath>
#include <cstdlib>
#include <limits>

std::optional<double> parseNumberLiteral(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    double value = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        value = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            char c = text[i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        return value;
    }
    value = std::strtod(begin, &end);
    if (end != begin + text.size()) return std::nullopt;
    return value;
}

bool isInt32Value(double value) {
    return value >= -2147483648.0 && value <= 2147483647.0 && std::floor(value) == value &&
           !(value == 0 && std::signbit(value));
}

std::optional<AbcValue> constantValue(AbcBuilder& abc, const Node& n) {
    switch (n.kind) {
    case NodeKind::kNumber: {
        std::optional<double> v = parseNumberLiteral(n.text);
        if (!v) return std::nullopt;
        return isInt32Value(*v) ? abc.intConstant(int32_t(*v)) : abc.doubleConstant(*v);
    }
    case NodeKind::kString: return abc.stringConstant(n.text);
    case NodeKind::kTrue: return AbcBuilder::trueConstant();
    case NodeKind::kFalse: return AbcBuilder::falseConstant();
    case NodeKind::kNull: return AbcBuilder::nullConstant();
    case NodeKind::kIdent:
        if (!n.aux.empty()) return std::nullopt;
        if (n.text == "undefined") return AbcBuilder::undefinedConstant();
        if (n.text == "NaN") return abc.doubleConstant(std::numeric_limits<double>::quiet_NaN());
        if (n.text == "Infinity") return abc.doubleConstant(std::numeric_limits<double>::infinity());
        return std::nullopt;
    case NodeKind::kUnary: {
        if (n.text != "-" && n.text != "+") return std::nullopt;
        const Node& operand = *n.kids[0];
        std::optional<double> v;
        if (operand.kind == NodeKind::kNumber) v = parseNumberLiteral(operand.text);
        else if (operand.kind == NodeKind::kIdent && operand.aux.empty() && operand.text == "Infinity")
            v = std::numeric_limits<double>::infinity();
        else if (operand.kind == NodeKind::kIdent && operand.aux.empty() && operand.text == "NaN")
            v = std::numeric_limits<double>::quiet_NaN();
        if (!v) return std::nullopt;
        double value = n.text == "-" ? -*v : *v;
        return isInt32Value(value) ? abc.intConstant(int32_t(value)) : abc.doubleConstant(value);
    }
    default: return std::nullopt;
    }
}

std::optional<AbcValue> slotConstant(AbcBuilder& abc, const Node* type, const Node* initialiser) {
    if (!initialiser) return std::nullopt;
    std::optional<AbcValue> v = constantValue(abc, *initialiser);
    if (!v) return std::nullopt;
    const std::string t = type ? type->text : "*";
    if (t == "*") return v;
    switch (v->kind) {
    case kValueInt:
        if (t == "int") return v;
        if (t == "uint" && abc.ints()[v->index - 1] >= 0) return abc.uintConstant(uint32_t(abc.ints()[v->index - 1]));
        if (t == "Number") return abc.doubleConstant(double(abc.ints()[v->index - 1]));
        return std::nullopt;
    case kValueDouble: return t == "Number" ? v : std::nullopt;
    case kValueUtf8: return t == "String" ? v : std::nullopt;
    case kValueTrue:
    case kValueFalse: return t == "Boolean" ? v : std::nullopt;
    default: return std::nullopt;
    }
}
