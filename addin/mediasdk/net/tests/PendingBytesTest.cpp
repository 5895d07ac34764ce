#include "mediasdk/net/PendingBytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace mediasdk;

namespace {

// Random appends and reads of every size against a plain string: what is read is always what
// was appended, in order, whatever the compaction did in between.
TEST(PendingBytes, ReadsWhatWasAppendedInOrder) {
    std::mt19937 random(7);
    PendingBytes queue;
    std::string model;
    unsigned next = 0;
    for (int step = 0; step < 20000; ++step) {
        if (random() % 2 == 0) {
            std::string chunk(random() % 300, '\0');
            for (char& c : chunk) c = char(next++ * 31 % 251);
            queue.append(chunk.data(), chunk.size());
            model += chunk;
        } else {
            const size_t n = random() % 400;  // sometimes more than is held
            const size_t taken = std::min(n, model.size());
            ASSERT_EQ(queue.size(), model.size());
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(queue.data()), taken), model.substr(0, taken));
            queue.consume(n);
            model.erase(0, taken);
        }
        ASSERT_EQ(queue.empty(), model.empty());
    }
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
