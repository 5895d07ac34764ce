#include "core/privacyui/testing/ScriptedPanelHost.h"

#include "core/privacyui/SettingsStore.h"
#include "core/sharedobject/SolValue.h"

void ScriptedPanelHost::ShowPanel(const PanelInput& input) {
    shown.push_back(input);
    const auto found = m_decisions.find(input.mode);
    if (found == m_decisions.end() || m_panels == nullptr) return;
    const Decision& decision = found->second;
    if (decision.writesLimit) m_store->SetSetting(input.domain, "klimit", SolValue::Number(decision.klimit), true);
    m_panels->AlertResponse(decision.answer);
}
