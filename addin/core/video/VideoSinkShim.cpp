#include "core/video/VideoSinkShim.h"

void VideoSinkShim::SetTargetRect(const VideoSinkRect& target) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hasStageVideo = true;
    m_target = target;
}

void VideoSinkShim::Unhook() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hasStageVideo = false;
    m_target = VideoSinkRect{};
}

bool VideoSinkShim::HasStageVideo() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_hasStageVideo;
}

VideoSinkRect VideoSinkShim::TargetRect() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_target;
}
