#include "core/video/VideoSinkShim.h"

void VideoSinkShim::SetTargetRect(const VideoSinkRect& target) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hasStageVideo = true;
    m_target = target;
}

void VideoSinkShim::SetTargetRects(const VideoSinkRect& target, const VideoSinkRect& source) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hasStageVideo = true;
    m_target = target;
    m_source = source;
}

void VideoSinkShim::Unhook() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hasStageVideo = false;
    m_target = VideoSinkRect{};
    m_source = VideoSinkRect{};
}

VideoSinkRect VideoSinkShim::SourceRect() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_source;
}

bool VideoSinkShim::HasStageVideo() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_hasStageVideo;
}

VideoSinkRect VideoSinkShim::TargetRect() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_target;
}
