#pragma once

#include <complex>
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
    void fft(std::complex<float>* data) const;

    int m_n;
    int m_points;  // complex FFT points: N/4
    std::vector<std::complex<float>> m_preTwiddle;
    std::vector<std::complex<float>> m_postTwiddle;
    std::vector<std::complex<float>> m_roots;
    std::vector<int> m_bitReverse;
    std::vector<std::complex<float>> m_work;
    std::vector<float> m_dct;
};

// -1 when an argument is missing, else 0. Eight short transforms when the set-up is short.
int AacImdct(const float* spectrum, AacFilterbankSetup* setup, float* out, bool eightShort);
