#pragma once

#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/HttpMessages.h"

namespace mediasdk::net {

// The settings an embedding may give a network session. The session only keeps the provider it is
// given; the settings are read by whoever the embedding hands the session to.
class ConfigurationProvider {
public:
    virtual ~ConfigurationProvider() = default;
    virtual int32_t firstNumber() const = 0;
    virtual int32_t secondNumber() const = 0;
    virtual BodyHandle data() const = 0;
    virtual kernel::UTF8String firstText() const = 0;
    virtual kernel::UTF8String secondText() const = 0;
    virtual int32_t thirdNumber() const = 0;
    virtual kernel::UTF8String thirdText() const = 0;
    virtual int32_t fourthNumber() const = 0;
    virtual bool enabled() const = 0;
};

// What a session answers until an embedding gives it a provider.
class DefaultConfigurationProvider final : public ConfigurationProvider {
public:
    static constexpr int32_t kSecondNumber = 2;

    int32_t firstNumber() const override { return 0; }
    int32_t secondNumber() const override { return kSecondNumber; }
    BodyHandle data() const override { return BodyHandle(); }
    kernel::UTF8String firstText() const override { return kernel::UTF8String(); }
    kernel::UTF8String secondText() const override { return kernel::UTF8String(); }
    int32_t thirdNumber() const override { return 0; }
    kernel::UTF8String thirdText() const override { return kernel::UTF8String(); }
    int32_t fourthNumber() const override { return 0; }
    bool enabled() const override { return true; }
};

}  // namespace mediasdk::net
