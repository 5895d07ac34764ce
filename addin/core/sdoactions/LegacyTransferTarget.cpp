#include "core/sdoactions/LegacyTransferTarget.h"

#include "core/sdoactions/NativeNetConnection.h"

LegacyTransferTarget::LegacyTransferTarget(CorePlayer* player, LegacyConnection* connection)
    : AsyncTarget(player), m_connection(connection) {}

void LegacyTransferTarget::Forget() {
    m_connection = nullptr;
    Delete();
}

AsyncTransfer* LegacyTransferTarget::GetStream() {
    return m_connection != nullptr && m_connection->socket() == nullptr ? this : nullptr;
}

AsyncTransfer* LegacyTransferTarget::GetSocket() {
    return m_connection != nullptr && m_connection->socket() != nullptr ? this : nullptr;
}

std::string LegacyTransferTarget::TransferUrl() const {
    return m_connection != nullptr ? m_connection->uri() : std::string();
}

void LegacyTransferTarget::CloseTransfer() {
    if (m_connection != nullptr) m_connection->CloseWithoutNotices();
}

bool LegacyTransferTarget::HasLoader() const { return m_connection != nullptr && m_connection->socket() == nullptr; }
