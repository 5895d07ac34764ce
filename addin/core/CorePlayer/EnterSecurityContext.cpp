#include "core/CorePlayer/EnterSecurityContext.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int32_t kCallerKeepsCurrentVersion = 7;
}  // namespace

EnterSecurityContext::EnterSecurityContext(CorePlayer* player) : m_player(player) {
    if (player == nullptr) ZORVEL_ASSERT_FAILED();
}

EnterSecurityContext::EnterSecurityContext(CorePlayer* player, SecurityContext* context)
    : EnterSecurityContext(player) {
    Enter(context);
}

void EnterSecurityContext::Enter(SecurityContext* context) {
    if (m_player == nullptr || m_entered) return;
    if (context == nullptr) {
        PlayerTrace("EnterSecurityContext::Enter: Cannot enter NULL security context");
        PlayerTrace("WARNING EnterSecurityContext::Enter: Cannot enter NULL security context\n");
        return;
    }
    SecurityContext* current = m_player->GetCurrentContext();
    // Placeholder content never takes over running code.
    if (context->isPlaceholder && current != nullptr) return;
    if (context == current) return;
    SecurityContext* acting = context;
    if (context->isHidden && !m_player->buildingGlobalObject && current != nullptr &&
        current->GetEffectiveDomain() == context->GetEffectiveDomain()) {
        // A global object's code called from its own domain: a newer caller simply stays
        // current; an older one keeps acting in its own name.
        if (current->movieVersion >= kCallerKeepsCurrentVersion) return;
        acting = m_player->GetActingContext();
    }
    m_savedCurrent = current;
    m_savedActing = m_player->GetActingContext();
    m_player->SetCurrentContext(context);
    m_player->SetActingContext(acting);
    m_entered = true;
}

void EnterSecurityContext::Leave() {
    if (!m_entered) return;
    m_player->SetCurrentContext(m_savedCurrent);
    m_entered = false;
    m_savedCurrent = nullptr;
    m_player->SetActingContext(m_savedActing);
    m_savedActing = nullptr;
}

ExitSecurityContext::ExitSecurityContext(CorePlayer* player) : m_player(player) {
    if (player == nullptr) return;
    m_savedCurrent = player->GetCurrentContext();
    player->SetCurrentContext(nullptr);
}

ExitSecurityContext::~ExitSecurityContext() {
    if (m_player != nullptr) m_player->SetCurrentContext(m_savedCurrent);
}

SecurityWarningScope::SecurityWarningScope(CorePlayer* player) : m_player(player) {
    if (player == nullptr) return;
    m_savedValue = player->securityTrace;
    player->securityTrace = true;
}

SecurityWarningScope::~SecurityWarningScope() {
    if (m_player != nullptr) m_player->securityTrace = m_savedValue;
}

SecurityNoticeScope::SecurityNoticeScope(CorePlayer* player) : m_player(player) {
    if (player == nullptr) return;
    m_savedValue = player->SecurityContexts().host().securityNotice;
    player->SecurityContexts().host().securityNotice = true;
}

SecurityNoticeScope::~SecurityNoticeScope() {
    if (m_player != nullptr) m_player->SecurityContexts().host().securityNotice = m_savedValue;
}
