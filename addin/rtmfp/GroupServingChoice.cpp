#include "rtmfp/GroupServingChoice.h"

#include <algorithm>
#include <vector>

size_t GroupServingChoice::choose(GroupServingCandidate* candidates, size_t count, bool someGroupWantsObjects) {
    std::vector<GroupServingCandidate*> order;
    for (size_t i = 0; i < count; ++i) {
        candidates[i].served = false;
        if (candidates[i].interested) order.push_back(&candidates[i]);
    }
    std::stable_sort(order.begin(), order.end(), [&](const GroupServingCandidate* a, const GroupServingCandidate* b) {
        return someGroupWantsObjects ? a->receiveRate < b->receiveRate : a->sendRate < b->sendRate;
    });
    const size_t byRate = std::min(order.size(), kByRate);
    for (size_t i = 0; i < byRate; ++i) order[i]->served = true;
    std::stable_sort(
        order.begin() + static_cast<std::ptrdiff_t>(byRate), order.end(),
        [](const GroupServingCandidate* a, const GroupServingCandidate* b) { return a->randomKey < b->randomKey; });
    const size_t atRandom = std::min(order.size() - byRate, kAtRandom);
    for (size_t i = byRate; i < byRate + atRandom; ++i) order[i]->served = true;
    return byRate + atRandom;
}
