#include "core/edittext/RichEdit.h"

namespace {

constexpr const char* kLevelPrefix = "_level0";

}  // namespace

void RichEdit::SetVariableName(const std::string& name) {
    m_variableName = name;
    BindVariable();
}

bool RichEdit::Unbind() {
    if (!m_hasPath) return false;
    {
        if (m_variableHost != nullptr && !m_boundPath.empty()) {
            auto& table = m_variableHost->bindings;
            auto it = table.find(m_boundPath);
            if (it != table.end()) {
                if (it->second == this) {
                    if (m_nextBound != nullptr)
                        it->second = m_nextBound;
                    else
                        table.erase(it);
                } else {
                    for (RichEdit* f = it->second; f != nullptr; f = f->m_nextBound)
                        if (f->m_nextBound == this) {
                            f->m_nextBound = m_nextBound;
                            break;
                        }
                }
            }
        }
        m_boundPath.clear();
        m_variableSeen.reset();
        m_nextBound = nullptr;
        m_hasPath = false;
    }
    return true;
}

void RichEdit::BindVariable() {
    bool freed = Unbind();
    std::string timeline;
    if (m_variableHost != nullptr && !m_variableName.empty() && !m_variableHost->UsesScriptVM() &&
        m_variableHost->TimelinePath(&timeline)) {
        m_boundPath = (!timeline.empty() && timeline[0] == '/' ? kLevelPrefix : "") + timeline + ":" + m_variableName;
        RichEdit*& head = m_variableHost->bindings[m_boundPath];
        m_nextBound = head;
        head = this;
    }
    m_hasPath = true;
    if (freed) {
        m_firstBindingPending = true;
        InitialBinding();
    }
}

void RichEdit::InitialBinding() {
    if (m_bindingGuard || m_variableHost == nullptr) return;
    m_bindingGuard = true;
    std::string value;
    if (!m_boundPath.empty() && m_variableHost->GetVariableText(m_boundPath, &value)) {
        if (m_firstBindingPending) {
            m_firstBindingPending = false;
            m_variableSeen = value;
            if (SetText(value.c_str(), true)) m_variableHost->ContentChanged(*this);
        }
    } else if (m_initialText) {
        if (m_firstBindingPending || m_boundPath.empty()) {
            m_firstBindingPending = false;
            if (SetText(m_initialText->c_str(), true)) m_variableHost->ContentChanged(*this);
            if (!m_boundPath.empty()) {
                m_variableHost->SetVariableText(m_boundPath, *m_initialText);
                m_variableSeen = *m_initialText;
            } else if (m_instanceNamed) {
                // A named field without a variable is script's from now on: a later binding to a
                // missing variable must not bring the record's text back over script's.
                m_initialText.reset();
            }
        }
    }
    if (!m_boundPath.empty()) m_variableHost->RestoreFocus(*this);
    m_bindingGuard = false;
}

void RichEdit::UpdateVariable() {
    if (m_variableHost == nullptr || m_boundPath.empty()) return;
    m_variableSeen = GetHtmlText();
    m_variableHost->SetVariableText(m_boundPath, *m_variableSeen);
}

bool RichEdit::RefreshFromVariable() {
    if (m_variableHost == nullptr || m_boundPath.empty() || m_bindingGuard) return false;
    std::string value;
    if (!m_variableHost->GetVariableText(m_boundPath, &value) || (m_variableSeen && *m_variableSeen == value))
        return false;
    m_variableSeen = value;
    return SetText(value.c_str(), true);
}

bool RichEdit::ShowVariableRemoved() {
    if (m_boundPath.empty()) return false;
    // Whatever the variable takes next is news to the field.
    m_variableSeen.reset();
    return SetText("", true);
}
