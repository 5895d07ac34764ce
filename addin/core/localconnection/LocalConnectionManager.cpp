#include "core/localconnection/LocalConnectionManager.h"

#include <strings.h>

#include <algorithm>

#include "core/lcexchangedata/LcExchangeData.h"
#include "core/localconnection/LcSenderCheck.h"

LocalConnectionManager::~LocalConnectionManager() { Teardown(); }

bool LocalConnectionManager::AddListener(std::unique_ptr<LcListener> listener) {
    for (const auto& existing : m_listeners)
        if (existing->GetOwner() == listener->GetOwner()) return false;
    if (m_exchange->LcdLock() <= 0) {
        m_listeners.insert(m_listeners.begin(), std::move(listener));
        return true;
    }
    const auto tryAdd = [&] {
        return m_exchange->LcdTryAddConnection(listener->GetName().c_str(), listener->creationSandbox(),
                                               listener->contextSandbox(), listener->GetVersionChar());
    };
    bool added = tryAdd();
    // The name may belong to a connection whose object is garbage now: free such objects, first
    // cheaply, then by a full collection, and try again after each.
    for (int32_t round = kReapRound; !added && reclaimOwners && round <= kCollectRound; ++round) {
        reclaimOwners(round);
        DropDeadListeners();
        added = tryAdd();
    }
    if (added) m_listeners.insert(m_listeners.begin(), std::move(listener));
    m_exchange->LcdUnlock();
    return added;
}

bool LocalConnectionManager::RemoveListener(const void* owner) {
    const auto found = std::find_if(m_listeners.begin(), m_listeners.end(),
                                    [owner](const auto& listener) { return listener->GetOwner() == owner; });
    if (found == m_listeners.end()) return false;
    std::shared_ptr<LcListener> listener = std::move(*found);
    m_listeners.erase(found);
    bool removed = false;
    if (m_exchange->LcdLock() > 0) {
        removed = m_exchange->LcdRemoveConnection(listener->GetName().c_str(), listener->creationSandbox());
        m_exchange->LcdUnlock();
    }
    return removed;
}

int32_t LocalConnectionManager::GetListenerVersion(const char* name, int32_t sandbox) {
    if (m_exchange->LcdLock() <= 0) return 0;
    const int32_t version = m_exchange->LcdGetConnectionVersion(name, sandbox);
    m_exchange->LcdUnlock();
    return version;
}

void LocalConnectionManager::Enqueue(std::unique_ptr<LcMessage> message) { m_queue.push_back(std::move(message)); }

bool LocalConnectionManager::SendNext() {
    if (m_queue.empty() || m_exchange->LcdLock() <= 0) return false;
    LcMessage& head = *m_queue.front();
    const int32_t result =
        m_exchange->LcdTryWriteMessage(head.bytes().data(), static_cast<int32_t>(head.bytes().size()),
                                       head.senderDwzVersion(), head.foundVersion(), head.senderSandbox());
    m_exchange->LcdUnlock();
    if (result != LcExchange::kNotWritten) {
        std::unique_ptr<LcMessage> done = std::move(m_queue.front());
        m_queue.erase(m_queue.begin());
        done->ReportStatus(result == LcExchange::kWritten);
    }
    return true;
}

bool LocalConnectionManager::Idle() {
    if (m_listeners.empty() && m_queue.empty()) return false;
    if (m_exchange->LcdLock() <= 0) return false;
    DropDeadListeners();
    m_exchange->LcdExpireStaleMessage();
    std::shared_ptr<LcListener> target;
    std::vector<uint8_t> taken;
    char name[LcExchangeData::kTargetNameBuffer];
    if (m_exchange->LcdGetMessageTargetName(name, sizeof name)) {
        for (const auto& listener : m_listeners) {
            if (strcasecmp(listener->GetName().c_str(), name) == 0) {
                target = listener;
                break;
            }
        }
        const uint8_t* bytes = nullptr;
        int32_t length = 0;
        if (target != nullptr && m_exchange->LcdGetMessage(&bytes, &length)) {
            taken.assign(bytes,
                         bytes + std::min<size_t>(static_cast<size_t>(length), LcExchangeData::kMaxMessageBytes));
            m_exchange->LcdClearMessage();
        } else {
            target = nullptr;
        }
    }
    m_exchange->LcdUnlock();
    LcSecurityNotice notice;
    if (target != nullptr) target->Receive(taken.data(), taken.size(), &notice);
    const bool sent = SendNext();
    if (notice.pending && showNotice) showNotice(notice);
    return target != nullptr || sent;
}

void LocalConnectionManager::DropDeadListeners() {
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        if ((*it)->GetOwner() != nullptr) {
            ++it;
            continue;
        }
        m_exchange->LcdRemoveConnection((*it)->GetName().c_str(), (*it)->creationSandbox());
        it = m_listeners.erase(it);
    }
}

bool LocalConnectionManager::WantsFastWakeUps(int32_t nowMs) const {
    if (!m_queue.empty()) return true;
    if (m_listeners.empty() || !m_hadActivity) return false;
    // The clock may wrap: the distance is taken unsigned.
    const uint32_t since = static_cast<uint32_t>(nowMs) - static_cast<uint32_t>(m_lastActivityMs);
    return static_cast<double>(since) < kFastPeriodMs;
}

void LocalConnectionManager::Teardown() {
    const bool locked = m_exchange->LcdLock() > 0;
    for (const auto& listener : m_listeners)
        if (locked) m_exchange->LcdRemoveConnection(listener->GetName().c_str(), listener->creationSandbox());
    m_listeners.clear();
    if (locked) m_exchange->LcdUnlock();
    m_queue.clear();
}
