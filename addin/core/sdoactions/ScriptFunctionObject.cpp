// A script function's code: the definition read from its action, the body copied, and whether
// the body needs an activation object.
#include "core/sdoactions/ActionBytes.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

// Flag pairs of a kind-1 function: this, arguments and super, each preloaded or suppressed.
constexpr uint16_t kThisFlags = 0x0003;
constexpr uint16_t kArgumentsFlags = 0x000C;
constexpr uint16_t kSuperFlags = 0x0030;
// Actions that give a body variables of its own.
constexpr uint8_t kActionEnd = 0x00;
constexpr uint8_t kActionDefineLocal = 0x3C;
constexpr uint8_t kActionDefineLocal2 = 0x41;
constexpr uint8_t kActionDefineFunction2 = 0x8E;
constexpr uint8_t kActionDefineFunction = 0x9B;
// Actions from this code on carry a u16 length.
constexpr uint8_t kFirstLongAction = 0x80;

}  // namespace

bool ScriptFunctionObject::SetCode(ScriptHeap& heap, const uint8_t* header, int32_t headerLength, const uint8_t* body,
                                   int32_t bodyAvailable, uint8_t kind, const std::vector<ScriptAtom>& pool,
                                   const ScriptScopeEntry::Ref& scope, int32_t* bodySize) {
    if (headerLength < 2) return false;
    auto* code = new ScriptFunctionCode;
    code->function2 = kind == kDefineFunction2;
    int32_t at = 0;
    const int32_t count = U16(header);
    at += 2;
    bool fits = true;
    if (code->function2) {
        fits = headerLength - at >= 3;
        if (fits) {
            code->registerCount = header[at];
            code->flags = U16(header + at + 1);
            at += 3;
        }
    }
    for (int32_t i = 0; fits && i < count; ++i) {
        uint8_t reg = 0;
        if (code->function2) {
            fits = at < headerLength;
            if (!fits) break;
            reg = header[at++];
        }
        std::string name;
        fits = ReadCString(header, headerLength, &at, &name);
        if (fits) code->params.emplace_back(reg, heap.Intern(name));
    }
    const int32_t size = fits && headerLength - at >= 2 ? U16(header + at) : -1;
    if (size < 0 || size > bodyAvailable) {
        delete code;
        return false;
    }
    *bodySize = size;
    // A private copy with a terminating end action: the defining block may go before the function.
    code->body.assign(body, body + size);
    code->body.push_back(kActionEnd);
    AttachCode(code, pool, scope);
    return true;
}

void ScriptFunctionObject::AttachCode(ScriptFunctionCode* code, const std::vector<ScriptAtom>& pool,
                                      const ScriptScopeEntry::Ref& scope) {
    if (code != m_code) delete m_code;
    m_code = code;
    code->pool = pool;
    code->scope = scope;
    m_needsActivation = ScanBody();
}

bool ScriptFunctionObject::ScanBody() const {
    if (m_code == nullptr || !m_code->function2) return true;
    const uint16_t flags = m_code->flags;
    if ((flags & kArgumentsFlags) == 0 || (flags & kThisFlags) == 0 || (flags & kSuperFlags) == 0) return true;
    const std::vector<uint8_t>& body = m_code->body;
    for (size_t at = 0; at < body.size();) {
        const uint8_t action = body[at];
        if (action == kActionEnd) return false;
        if (action == kActionDefineFunction2 || action == kActionDefineFunction || action == kActionDefineLocal ||
            action == kActionDefineLocal2)
            return true;
        if (action < kFirstLongAction) {
            at += 1;
            continue;
        }
        if (body.size() - at < 3) return true;
        at += 3 + U16(body.data() + at + 1);
    }
    // The bytes ran out before an end action.
    return true;
}
