#include "core/ExternalInterfaceObject/ExternalInterfaceCodec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/XMLParser.h"
#include "core/XMLScan.h"
#include "standins/NumberToString.h"
#include "vm/memory/SystemAlloc.h"

namespace ExternalInterfaceCodec {
namespace {

// Array ids at or above this are dropped: a reply cannot make us allocate without bound.
constexpr uint32_t kMaxArrayIndex = 1u << 20;
constexpr int kParseContentVersion = 6;

std::string NumberText(double value) {
    char* text = NumberToString(value);
    if (text == nullptr) return "NaN";
    std::string out = text;
    zvm::systemFree(text);
    return out;
}

double TextNumber(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return 0;
    const size_t end = text.find_last_not_of(" \t\r\n") + 1;
    const std::string trimmed = text.substr(start, end - start);
    if (trimmed == "Infinity" || trimmed == "+Infinity") return INFINITY;
    if (trimmed == "-Infinity") return -INFINITY;
    if (trimmed.find_first_not_of("0123456789+-.eExXabcdefABCDEF") != std::string::npos) return NAN;
    char* stop = nullptr;
    const double value = std::strtod(trimmed.c_str(), &stop);
    return stop != nullptr && *stop == 0 ? value : NAN;
}

// One element of a parsed reply, with its text (the concatenated text of its text children).
struct Node {
    std::string name;
    std::string id;
    bool hasId = false;
    std::string returnType;
    std::string text;
    std::vector<Node> children;
};

bool ParseTree(const std::string& xml, Node* root) {
    XMLParser parser{};
    parser.SetInput(const_cast<char*>(xml.c_str()), kParseContentVersion, false, true, false);
    XMLToken token;
    XMLParser::ResetToken(&token);
    std::vector<Node> open;
    bool haveRoot = false;
    bool ok = true;
    int code;
    while (ok && (code = parser.GetNext(&token, kStandardXMLEntities)) == XMLScan::kToken) {
        switch (token.type) {
        case XMLScan::kText:
        case XMLScan::kCDATA:
            if (!open.empty())
                open.back().text += token.text;
            else if (token.type == XMLScan::kCDATA || std::strspn(token.text, " \t\r\n") != std::strlen(token.text))
                ok = false;
            break;
        case XMLScan::kElement: {
            if (token.text[0] == '/') {
                if (open.empty() || open.back().name != token.text + 1) {
                    ok = false;
                    break;
                }
                Node done = std::move(open.back());
                open.pop_back();
                if (open.empty()) {
                    *root = std::move(done);
                    haveRoot = true;
                } else {
                    open.back().children.push_back(std::move(done));
                }
                break;
            }
            if (haveRoot || static_cast<int>(open.size()) >= kMaxNesting) {
                ok = false;
                break;
            }
            Node node;
            node.name = token.text;
            if (const char* id = token.GetAttribute("id")) {
                node.id = id;
                node.hasId = true;
            }
            if (const char* type = token.GetAttribute("returntype")) node.returnType = type;
            if (token.empty != 0) {
                if (open.empty()) {
                    *root = std::move(node);
                    haveRoot = true;
                } else {
                    open.back().children.push_back(std::move(node));
                }
            } else {
                open.push_back(std::move(node));
            }
            break;
        }
        default: break;  // declarations and DOCTYPEs
        }
    }
    if (ok && code != XMLScan::kEnd) ok = false;
    XMLParser::ClearToken(&token);
    parser.FreeInput();
    return ok && haveRoot && open.empty();
}

std::shared_ptr<ExternalValue> ToValue(const Node& node, bool marshallExceptions) {
    using V = ExternalValue;
    const std::string& n = node.name;
    if (n == "number") return V::Number(TextNumber(node.text));
    if (n == "string") return V::String(node.text);
    if (n == "true" || n == "false") return V::Boolean(n == "true");
    if (n == "null") return V::Make(V::kNull);
    if (n == "date") {
        auto date = V::Make(V::kDate);
        date->number = TextNumber(node.text);
        return date;
    }
    if (n == "exception" && marshallExceptions) {
        auto error = V::Make(V::kException);
        error->text = node.text;
        return error;
    }
    if (n == "object" || n == "array") {
        auto value = V::Make(n == "object" ? V::kObject : V::kArray);
        for (const Node& child : node.children) {
            if (n == "object" && child.name != "property") continue;
            if (!child.hasId) continue;
            auto member =
                child.children.empty() ? V::Make(V::kUndefined) : ToValue(child.children[0], marshallExceptions);
            if (n == "object") {
                bool replaced = false;
                for (auto& [name, existing] : value->members) {
                    if (name == child.id) {
                        existing = member;
                        replaced = true;
                    }
                }
                if (!replaced) value->members.emplace_back(child.id, member);
                continue;
            }
            char* stop = nullptr;
            const unsigned long index = std::strtoul(child.id.c_str(), &stop, 10);
            if (child.id.empty() || *stop != 0 || index >= kMaxArrayIndex) continue;
            if (value->elements.size() <= index) value->elements.resize(index + 1);
            value->elements[index] = member;
        }
        for (auto& element : value->elements)
            if (!element) element = V::Make(V::kUndefined);
        return value;
    }
    return V::Make(V::kUndefined);
}

void AppendJsonUnit(std::string* out, unsigned char c) {
    switch (c) {
    case '\b': *out += "\\b"; return;
    case '\t': *out += "\\t"; return;
    case '\n': *out += "\\n"; return;
    case '\f': *out += "\\f"; return;
    case '\r': *out += "\\r"; return;
    case '"': *out += "\\\""; return;
    case '/': *out += "\\/"; return;
    case '\\': *out += "\\\\"; return;
    default: break;
    }
    if (c < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", c);
        *out += escape;
    } else {
        out->push_back(static_cast<char>(c));
    }
}

}  // namespace

std::string EscapeXml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string UnescapeXml(const std::string& text) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == '&') {
            for (const auto& [entity, c] : kEntities) {
                if (text.compare(i, std::strlen(entity), entity) == 0) {
                    out.push_back(c);
                    i += std::strlen(entity);
                    matched = true;
                    break;
                }
            }
        }
        if (!matched) out.push_back(text[i++]);
    }
    return out;
}

std::string ToXml(const ExternalValue& value, bool marshallExceptions) {
    switch (value.kind) {
    case ExternalValue::kString: return "<string>" + EscapeXml(value.text) + "</string>";
    case ExternalValue::kUndefined: return "<undefined/>";
    case ExternalValue::kNumber: return "<number>" + NumberText(value.number) + "</number>";
    case ExternalValue::kNull: return "<null/>";
    case ExternalValue::kBoolean: return value.boolean ? "<true/>" : "<false/>";
    case ExternalValue::kArray: {
        std::string out = "<array>";
        for (size_t i = 0; i < value.elements.size(); ++i) {
            out += "<property id=\"" + std::to_string(i) + "\">";
            out += value.elements[i] ? ToXml(*value.elements[i], marshallExceptions) : "<undefined/>";
            out += "</property>";
        }
        return out + "</array>";
    }
    case ExternalValue::kDate: return "<date>" + NumberText(value.number) + "</date>";
    case ExternalValue::kException:
        if (marshallExceptions) return "<exception>" + EscapeXml(value.text) + "</exception>";
        return "<object></object>";
    case ExternalValue::kObject: {
        std::string out = "<object>";
        for (const auto& [name, member] : value.members) {
            out += "<property id=\"" + EscapeXml(name) + "\">";
            out += member ? ToXml(*member, marshallExceptions) : "<undefined/>";
            out += "</property>";
        }
        return out + "</object>";
    }
    }
    return "<null/>";
}

std::string InvokeRequest(const std::string& functionName,
                          const std::vector<std::shared_ptr<ExternalValue>>& arguments) {
    std::string out = "<invoke name=\"" + EscapeXml(functionName) + "\" returntype=\"xml\"><arguments>";
    for (const auto& argument : arguments) out += argument ? ToXml(*argument, false) : "<null/>";
    return out + "</arguments></invoke>";
}

bool ParseValue(const std::string& xml, bool marshallExceptions, std::shared_ptr<ExternalValue>* value) {
    Node root;
    if (!ParseTree(xml, &root)) return false;
    *value = ToValue(root, marshallExceptions);
    return true;
}

bool ParseInvocation(const std::string& xml, bool marshallExceptions, Invocation* invocation) {
    Node root;
    if (!ParseTree(xml, &root) || root.name != "invoke") return false;
    *invocation = Invocation{};
    for (const Node& child : root.children) {
        if (child.name != "arguments") continue;
        for (const Node& argument : child.children)
            invocation->arguments.push_back(ToValue(argument, marshallExceptions));
        break;
    }
    invocation->returnType = root.returnType;
    // The name attribute is read by the tokenizer like any other.
    XMLParser parser{};
    parser.SetInput(const_cast<char*>(xml.c_str()), kParseContentVersion, false, true, true);
    XMLToken token;
    XMLParser::ResetToken(&token);
    while (parser.GetNext(&token, kStandardXMLEntities) == XMLScan::kToken) {
        if (token.type == XMLScan::kElement && std::strcmp(token.text, "invoke") == 0) {
            if (const char* name = token.GetAttribute("name")) invocation->name = name;
            break;
        }
    }
    XMLParser::ClearToken(&token);
    parser.FreeInput();
    return true;
}

std::string QuotedString(const std::string& text, int32_t dwzVersion) {
    std::string out = "\"";
    for (const char raw : text) {
        const auto c = static_cast<unsigned char>(raw);
        if (dwzVersion >= kFirstJsonQuotingVersion) {
            AppendJsonUnit(&out, c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            // A lone backslash would escape the closing quote or change the text.
            out += "\\\\";
        } else {
            out.push_back(raw);
        }
    }
    return out + "\"";
}

std::string JsQuoteString(const std::string& text) {
    const std::string quoted = QuotedString(text, kFirstJsonQuotingVersion - 1);
    return quoted.substr(1, quoted.size() - 2);
}

std::string ToJs(const ExternalValue& value, bool marshallExceptions, int32_t dwzVersion) {
    switch (value.kind) {
    case ExternalValue::kException:
        if (marshallExceptions) return "throw " + QuotedString(value.text, dwzVersion);
        return "({})";
    case ExternalValue::kString: return QuotedString(value.text, dwzVersion);
    case ExternalValue::kNull: return "null";
    case ExternalValue::kUndefined: return "undefined";
    case ExternalValue::kBoolean: return value.boolean ? "true" : "false";
    case ExternalValue::kNumber: return NumberText(value.number);
    case ExternalValue::kDate: return "new Date (" + NumberText(value.number) + ")";
    case ExternalValue::kArray: {
        std::string out = "[";
        for (size_t i = 0; i < value.elements.size(); ++i) {
            if (i > 0) out += ",";
            out += value.elements[i] ? ToJs(*value.elements[i], marshallExceptions, dwzVersion) : "undefined";
        }
        return out + "]";
    }
    case ExternalValue::kObject: {
        std::string out = "({";
        for (size_t i = 0; i < value.members.size(); ++i) {
            if (i > 0) out += ",";
            out += QuotedString(value.members[i].first, kFirstJsonQuotingVersion) + ":";
            const auto& member = value.members[i].second;
            out += member ? ToJs(*member, marshallExceptions, dwzVersion) : "undefined";
        }
        return out + "})";
    }
    }
    return "null";
}

bool IsValidFunctionName(const std::string& name) {
    if (name.empty()) return false;
    bool atStart = true;
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        if (c == '.') {
            if (atStart) return false;
            atStart = true;
            continue;
        }
        if (!letter && !(digit && !atStart)) return false;
        atStart = false;
    }
    return !atStart;
}

std::string CallScript(const std::string& functionName, const std::vector<std::shared_ptr<ExternalValue>>& arguments,
                       const char* objectId, bool setReturnValue, bool marshallExceptions, int32_t dwzVersion) {
    if (!IsValidFunctionName(functionName)) return {};
    const bool returnValueForm = setReturnValue && objectId != nullptr && objectId[0] != 0;
    const std::string element =
        returnValueForm ? "document.getElementById(" + QuotedString(objectId, kFirstJsonQuotingVersion) + ")" : "";
    std::string out = "try { ";
    if (returnValueForm) out += element + ".SetReturnValue(";
    out += "__zorvel__toXML(" + functionName + "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) out += ",";
        out += arguments[i] ? ToJs(*arguments[i], marshallExceptions, dwzVersion) : "null";
    }
    out += ")) ";
    if (returnValueForm) out += ")";
    out += "; } catch (e) { ";
    const std::string handler =
        marshallExceptions ? "\"<exception>\" + e + \"</exception>\"" : std::string("\"<undefined/>\"");
    out += returnValueForm ? element + ".SetReturnValue(" + handler + ");" : handler + ";";
    return out + " }";
}

const char* SupportScript() {
    // The tests run in the order of the value forms: string, undefined, number, null, boolean,
    // Date, Array, object.
    return R"js(try { __zorvel__arrayToXML = function(obj) { var s = "<array>"; for (var i = 0; i < obj.length; i++) { s += "<property id=\"" + i + "\">" + __zorvel__toXML(obj[i]) + "</property>"; } return s + "</array>"; };
__zorvel__argumentsToXML = function(obj, index) { var s = "<arguments>"; for (var i = index; i < obj.length; i++) { s += __zorvel__toXML(obj[i]); } return s + "</arguments>"; };
__zorvel__objectToXML = function(obj) { var s = "<object>"; for (var prop in obj) { s += "<property id=\"" + prop + "\">" + __zorvel__toXML(obj[prop]) + "</property>"; } return s + "</object>"; };
__zorvel__escapeXML = function(s) { return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&apos;"); };
__zorvel__toXML = function(value) { var type = typeof value; if (type == "string") { return "<string>" + __zorvel__escapeXML(value) + "</string>"; } else if (type == "undefined") { return "<undefined/>"; } else if (type == "number") { return "<number>" + value + "</number>"; } else if (value == null) { return "<null/>"; } else if (type == "boolean") { return value ? "<true/>" : "<false/>"; } else if (value instanceof Date) { return "<date>" + value.getTime() + "</date>"; } else if (value instanceof Array) { return __zorvel__arrayToXML(value); } else if (type == "object") { return __zorvel__objectToXML(value); } else { return "<null/>"; } }; } catch (e) { })js";
}

}  // namespace ExternalInterfaceCodec
