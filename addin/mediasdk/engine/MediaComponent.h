#pragma once

#include <cstdint>

namespace mediasdk {

class MediaEngine;

// The base of every object the engine's factory makes: the engine that made it and its type id
// come first; the engine writes both right after the constructor returns.
class MediaComponent {
public:
    MediaComponent() = default;
    virtual ~MediaComponent() = default;
    MediaComponent(const MediaComponent&) = delete;
    MediaComponent& operator=(const MediaComponent&) = delete;

    MediaEngine* engine() const { return m_engine; }
    int32_t typeId() const { return m_typeId; }

protected:
    friend class MediaEngine;
    MediaEngine* m_engine = nullptr;
    int32_t m_typeId = 0;
};

}  // namespace mediasdk
