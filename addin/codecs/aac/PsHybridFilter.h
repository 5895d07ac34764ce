#pragma once

// The parametric-stereo hybrid bank: splits the lowest QMF bands of one slot into finer subbands
// with 13-tap filters (an 8-band split gives 6 outputs, a 2-band split 2; a 4-band split, which
// only the 34-band layout uses, gives none) and adds them back into QMF bands.
class PsHybridFilter {
public:
    static constexpr int kMaxBands = 5;

    // 0 on success; 1 when a resolution is not 2, 4 or 8 or the band count is outside 1..5.
    int Init(int bandCount, const int* resolutions);
    // One slot: QMF band i's new sample at qmfRe[i], qmfIm[i]; the hybrid subbands of the bands in
    // turn, each band's in ascending frequency.
    void Analyse(const float* qmfRe, const float* qmfIm, float* hybridRe, float* hybridIm);
    // Each QMF band is the sum of its min(resolution, 6) consecutive hybrid subbands.
    void Synthesise(const float* hybridRe, const float* hybridIm, float* qmfRe, float* qmfIm) const;

    int outputCount() const;

private:
    int m_bands = 0;
    int m_resolution[kMaxBands] = {};
    float m_pastRe[kMaxBands][12] = {}, m_pastIm[kMaxBands][12] = {};
};
