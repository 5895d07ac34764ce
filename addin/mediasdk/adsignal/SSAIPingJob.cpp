#include "mediasdk/adsignal/SSAIPingJob.h"

#include "mediasdk/adsignal/SSAIHttpRequest.h"

namespace mediasdk {

bool SSAIPingJob::run(SSAIHttpRequest& request) { return request.send(m_url, m_body, false); }

}  // namespace mediasdk
