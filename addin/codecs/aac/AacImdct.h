#pragma once

#include <vector>

// Inverse MDCT of 1024 coefficients into 2048 samples (long) or of eight blocks of 128 into eight
// blocks of 256 (short), computed as a DCT-IV through a complex FFT of a quarter of the output
// length between a pre- and a post-twiddle. The output is scaled by 2/N.
class AacFilterbankSetup {
public:
    // n: transform length, 2048 or 256.
    explicit AacFilterbankSetup(int n);
    int length() const { return m_n; }
    // spectrum: N/2 coefficients; out: N samples.
    void inverse(const float* spectrum, float* out);

private:
    void fft();

    // Twiddles of one transform length, shared by every set-up of that length.
    struct Tables {
        std::vector<float> preCos, preSin, postCos, postSin;
        std::vector<float> rootCos, rootSin;  // per stage, stages one after the other
        std::vector<int> bitReverse;
    };
    static const Tables& tablesFor(int n);

    int m_n;
    int m_points;  // complex FFT points: N/4
    const Tables& m_t;
    std::vector<float> m_re, m_im;
};

// -1 when an argument is missing, else 0. Eight short transforms when the set-up is short.
int AacImdct(const float* spectrum, AacFilterbankSetup* setup, float* out, bool eightShort);
