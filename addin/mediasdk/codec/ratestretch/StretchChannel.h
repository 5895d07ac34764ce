#pragma once

#include <cstdint>
#include <vector>

namespace mediasdk {

// One channel's time-stretch state: turns a block of L input samples into M output samples
// without changing pitch. Slowing down repeats whole periods found by autocorrelation, speeding
// up drops the stretch of input that lines up best with the material carried from the previous
// block, and equal lengths drain that carried material. Joins are raised-cosine crossfades.
class StretchChannel {
public:
    StretchChannel();

    // Stores the rate and answers the output block length for it (about 33 ms).
    int32_t blockLengthFor(int32_t rate);
    // Output and input lengths of the following blocks; a new output length drops the carry.
    void setBlock(int32_t outputLength, int32_t inputLength);
    // Consumes inputLength samples of in and writes outputLength samples to out.
    void process(const int16_t* in, int16_t* out);

    int32_t sampleRate() const { return m_sampleRate; }
    int32_t outputLength() const { return m_outputLength; }
    int32_t inputLength() const { return m_inputLength; }
    int32_t carry() const { return m_carry; }
    // The lags the last slow-down block inserted (0 where it inserted none), for the tests.
    const int32_t* lastInsertions() const { return m_insertions; }

private:
    void convertInput(const int16_t* in);
    // Makes room for the work area to hold n samples, keeping its contents.
    void ensureWork(int64_t n);
    double autocorrelation(int32_t k, int32_t limit) const;
    int32_t bestLag(int32_t from, int32_t to) const;
    int32_t clampLag(int32_t lag) const;
    // Writes the input at work[at], crossfaded over the lag with what work already holds there.
    void insertPeriod(int32_t at, int32_t lag);
    void slowDown();
    void speedUp();
    void equal();
    void emit(int16_t* out) const;

    int32_t m_sampleRate = 8000;
    int32_t m_outputLength = 0;
    int32_t m_inputLength = 0;
    int32_t m_carry = 0;
    int32_t m_insertions[3] = {0, 0, 0};
    std::vector<double> m_input;
    std::vector<double> m_work;
};

}  // namespace mediasdk
