#pragma once

#include <string>
#include <utility>

#include "mediasdk/sdk/UsageMetrics.h"

namespace mediasdk {

// Application information with fixed identifiers, as the embedding code would supply it.
class FixedApplicationInformation final : public KSDKCounted<ApplicationInformation> {
public:
    FixedApplicationInformation(std::string publisher, std::string visitor)
        : m_publisher(std::move(publisher)), m_visitor(std::move(visitor)) {}

    kernel::UTF8String publisherId() override { return kernel::UTF8String(m_publisher.size(), m_publisher.data()); }
    kernel::UTF8String visitorId() override { return kernel::UTF8String(m_visitor.size(), m_visitor.data()); }

private:
    std::string m_publisher;
    std::string m_visitor;
};

}  // namespace mediasdk
