#include "mediasdk/streaming/TrickSession.h"

#include "mediasdk/streaming/TrickBurst.h"
#include "mediasdk/streaming/TrickPlayCompanion.h"

namespace mediasdk {

TrickSession::~TrickSession() { destroyBurst(); }

void TrickSession::quietCompanion() {
    TrickPlayCompanion* companion = m_trickPlayCompanion;
    if (companion == nullptr) return;
    if (!m_companionSaved) {
        m_savedCompanionState = companion->companionState();
        m_companionSaved = true;
    }
    companion->setCompanionState(0);
}

TrickPlayCompanion* TrickSession::takeSavedCompanion(uint8_t* state) {
    TrickPlayCompanion* companion = m_companionSaved ? m_trickPlayCompanion : nullptr;
    *state = m_savedCompanionState;
    m_companionSaved = false;
    return companion;
}

void TrickSession::adoptBurst(TrickBurst* burst) {
    delete m_burst;
    m_burst = burst;
}

void TrickSession::destroyBurst() {
    delete m_burst;
    m_burst = nullptr;
}

}  // namespace mediasdk
