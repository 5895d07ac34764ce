#include "mediasdk/net/FileLoader.h"

#include <cstring>

#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

namespace {

bool sameText(const kernel::UTF8String& a, const kernel::UTF8String& b) {
    return a.length() == b.length() && std::memcmp(a.c_str(), b.c_str(), size_t(a.length())) == 0;
}

}  // namespace

FileLoader::FileLoader(MediaEngine* engine, int32_t sourceType, NetworkingParams* params, NetworkSession* session)
    : m_sourceType(sourceType), m_params(params), m_session(session), m_engine(engine) {}

FileLoader::FileLoader(SourceMaker maker, NetworkingParams* params, NetworkSession* session)
    : m_sourceType(0), m_maker(std::move(maker)), m_params(params), m_session(session), m_engine(nullptr) {}

FileLoader::FileLoader(const FileLoader& other)
    : ByteSink(), m_sourceType(other.m_sourceType), m_maker(other.m_maker), m_params(other.m_params),
      m_session(other.m_session), m_engine(other.m_engine) {}

FileLoader::~FileLoader() {
    holdSource(nullptr);
    if (m_received != nullptr) m_received->release();
}

MediaBuffer* FileLoader::takeReceived() {
    MediaBuffer* body = m_received;
    m_received = nullptr;
    return body;
}

void FileLoader::holdSource(ByteSource* source) {
    ByteSource* old = nullptr;
    {
        kernel::MutexLocker lock(&m_mutex);
        if (source == m_source) return;
        old = m_source;
        m_source = source;
    }
    if (old != nullptr) {
        old->clearSink(this);
        old->release();
    }
}

ByteSource* FileLoader::createSource() {
    if (m_maker) return m_maker();
    if (m_engine == nullptr) return nullptr;
    MediaComponent* component = m_engine->createComponent(m_sourceType);
    auto* source = dynamic_cast<ByteSource*>(component);
    if (source == nullptr && component != nullptr) m_engine->destroyComponent(component);
    return source;
}

void FileLoader::setLastUrl(const kernel::UTF8String& url) {
    if (!sameText(url, m_lastUrl)) {
        m_lastModified = kernel::UTF8String();
        m_entityTag = kernel::UTF8String();
    }
    m_lastUrl = url;
}

bool FileLoader::validatorsApply(const kernel::UTF8String& url) const {
    return sameText(url, m_lastUrl) && m_lastModified.length() != 0 && m_entityTag.length() != 0;
}

MediaBuffer* FileLoader::load(const SourceOpenParams& params, int32_t* status) {
    if (cancelled()) {
        *status = kLoadAborted;
        return nullptr;
    }
    *status = readFile(params);
    if (*status != kLoadSuccess) return nullptr;
    return takeReceived();
}

int32_t FileLoader::readFile(const SourceOpenParams& params) {
    TraceSpan span(m_params, "utils.readFile", params.url.c_str());
    ByteSource* source = createSource();
    holdSource(source);
    if (source == nullptr) return kLoadComponentCreationFailure;
    source->setNetworkSession(m_session);
    m_bodyLost = false;
    source->setSink(this, nullptr);
    if (validatorsApply(params.url)) {
        source->setLastModified(m_lastModified);
        source->setEntityTag(m_entityTag);
    }
    int32_t result = source->open(params, m_params);
    if (result == kLoadSuccess) result = cancelled() ? int32_t(kLoadAborted) : source->requestWholeFile();
    if (result == kLoadSuccess && m_bodyLost) result = kSourceOverflow;
    if (result == kLoadSuccess) {
        m_effectiveUrl = source->effectiveUrl();
        if (sameText(params.url, m_lastUrl)) {
            m_lastModified = source->lastModified();
            m_entityTag = source->entityTag();
        }
        source->setSink(nullptr, nullptr);
    } else {
        // The held source never calls back into a loader that may be gone before it.
        source->clearSink(this);
        if (m_received != nullptr) {
            m_received->release();
            m_received = nullptr;
        }
    }
    return result;
}

ByteSource* FileLoader::openSource(const SourceOpenParams& params) {
    ByteSource* source = createSource();
    if (source == nullptr) return nullptr;
    source->setNetworkSession(m_session);
    if (validatorsApply(params.url)) source->setEntityTag(m_entityTag);
    if (source->open(params, m_params) != kLoadSuccess) {
        source->release();
        return nullptr;
    }
    return source;
}

void FileLoader::deliver(MediaBuffer* buffer) {
    if (buffer == nullptr || buffer->length() == 0) return;
    if (m_received == nullptr) {
        buffer->addRef();
        m_received = buffer;
        return;
    }
    // A source that hands the body over in pieces: the pieces are joined, none is lost.
    const int64_t total = int64_t(m_received->length()) + buffer->length();
    MediaBuffer* joined = total <= INT32_MAX ? MediaBuffer::create(int32_t(total)) : nullptr;
    if (joined == nullptr) {
        m_bodyLost = true;
        return;
    }
    std::memcpy(joined->data(), m_received->data(), size_t(m_received->length()));
    std::memcpy(joined->data() + m_received->length(), buffer->data(), size_t(buffer->length()));
    m_received->release();
    m_received = joined;
}

}  // namespace mediasdk
