#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk::kernel {

UTF8String UTF8String::fromInt(const int32_t& value) {
    StringBuilder builder;
    builder.appendInt(value);
    UTF8String text;
    builder.toString(&text);
    return text;
}

}  // namespace mediasdk::kernel
