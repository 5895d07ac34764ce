#include "codecs/aac/SbrBitstream.h"

#include "codecs/aac/PsDecoder.h"
#include "codecs/aac/SbrTables.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

uint32_t SbrBitReader::read(int n) {
    if (n <= 0) return 0;
    if (m_pos >= m_end) return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t bit = 1;
        if (m_pos < m_end) bit = (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1u;
        v = (v << 1) | bit;
        ++m_pos;
    }
    return v;
}

int SbrCheckCrc(SbrBitReader& reader, int bits) {
    const uint32_t stored = reader.read(10);
    SbrBitReader copy = reader;
    const int64_t count = std::min<int64_t>(std::max(bits, 0), copy.bitsLeft());
    if (count == 0) return 0;
    uint32_t crc = 0;
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t bit = copy.read(1);
        const uint32_t top = (crc >> 9) & 1u;
        crc = (crc << 1) & 0x3FFu;
        if (top ^ bit) crc ^= 0x233u;  // x^10 + x^9 + x^5 + x^4 + x + 1 without the x^10 term
    }
    return crc == stored ? 1 : 0;
}

namespace {

// Each table as a binary tree: node 2k+bit is the child of node k; a leaf holds -(index + 1).
struct SbrTrees {
    std::vector<int16_t> nodes[kSbrHuffmanBookCount];
};

const SbrTrees& sbrTrees() {
    static SbrTrees trees;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int b = 0; b < kSbrHuffmanBookCount; ++b) {
            const SbrHuffmanData& book = kSbrHuffmanBooks[b];
            std::vector<int16_t>& nodes = trees.nodes[b];
            nodes.assign(2, 0);  // children of the root; 0 means not yet used
            for (int i = 0; i < book.count; ++i) {
                int node = 0;  // index of the pair of children
                for (int k = book.lengths[i] - 1; k >= 0; --k) {
                    const int slot = node * 2 + static_cast<int>((book.codes[i] >> k) & 1u);
                    if (k == 0) {
                        nodes[slot] = static_cast<int16_t>(-(i + 1));
                    } else {
                        if (nodes[slot] == 0) {
                            nodes[slot] = static_cast<int16_t>(nodes.size() / 2);
                            nodes.resize(nodes.size() + 2, 0);
                        }
                        node = nodes[slot];
                    }
                }
            }
        }
    });
    return trees;
}

int bitsForPointer(int numEnv) {
    int bits = 0;
    while ((1 << bits) < numEnv + 1) ++bits;
    return bits;
}

}  // namespace

int SbrHuffmanDecode(int book, SbrBitReader& reader) {
    const std::vector<int16_t>& nodes = sbrTrees().nodes[book];
    int node = 0;
    // The tables are complete codes, so every walk ends at a leaf; the bound only guards the loop.
    for (int step = 0; step < 32; ++step) {
        const int16_t next = nodes[node * 2 + static_cast<int>(reader.read(1))];
        if (next < 0) return -next - 1 - kSbrHuffmanBooks[book].offset;
        if (next == 0) break;
        node = next;
    }
    return 0;
}

void initSbrHeader(SbrHeader& header, int coreRate, int frameLength, SbrFrequencyTables* tables) {
    header = SbrHeader{};
    header.tables = tables;
    header.frameLength = static_cast<uint16_t>(frameLength);
    header.numTimeSlots = static_cast<uint8_t>(frameLength / 64);
    header.outputRate = static_cast<uint16_t>(coreRate <= 24000 ? 2 * coreRate : coreRate);
}

int readSbrHeader(SbrHeader& header, SbrBitReader& reader, bool pair) {
    header.channelMode = pair ? 2 : 1;
    const SbrHeader old = header;
    header.bs_amp_res = static_cast<uint8_t>(reader.read(1));
    header.bs_start_freq = static_cast<uint8_t>(reader.read(4));
    header.bs_stop_freq = static_cast<uint8_t>(reader.read(4));
    header.bs_xover_band = static_cast<uint8_t>(reader.read(3));
    reader.read(2);
    const bool extra1 = reader.read(1) != 0;
    const bool extra2 = reader.read(1) != 0;
    if (extra1) {
        header.bs_freq_scale = static_cast<uint8_t>(reader.read(2));
        header.bs_alter_scale = static_cast<uint8_t>(reader.read(1));
        header.bs_noise_bands = static_cast<uint8_t>(reader.read(2));
    } else {
        header.bs_freq_scale = 2;
        header.bs_alter_scale = 1;
        header.bs_noise_bands = 2;
    }
    if (extra2) {
        header.bs_limiter_bands = static_cast<uint8_t>(reader.read(2));
        header.bs_limiter_gains = static_cast<uint8_t>(reader.read(2));
        header.bs_interpol_freq = static_cast<uint8_t>(reader.read(1));
        header.bs_smoothing_mode = static_cast<uint8_t>(reader.read(1));
    } else {
        header.bs_limiter_bands = 2;
        header.bs_limiter_gains = 2;
        header.bs_interpol_freq = 1;
        header.bs_smoothing_mode = 1;
    }
    if (old.state != 2) return 1;
    return old.bs_start_freq != header.bs_start_freq || old.bs_stop_freq != header.bs_stop_freq ||
                   old.bs_xover_band != header.bs_xover_band || old.bs_freq_scale != header.bs_freq_scale ||
                   old.bs_alter_scale != header.bs_alter_scale || old.bs_noise_bands != header.bs_noise_bands
               ? 1
               : 0;
}

int readSbrGrid(SbrBitReader& reader, int timeSlots, SbrChannel& channel) {
    SbrFrameInfo& f = channel.frame;
    f = SbrFrameInfo{};
    f.frameClass = static_cast<uint8_t>(reader.read(2));
    const int n = timeSlots;
    int pointer = 0;
    switch (f.frameClass) {
    case kFixFix: {
        const int numEnv = 1 << reader.read(2);
        const uint8_t res = static_cast<uint8_t>(reader.read(1));
        if (numEnv == 8) return 0;
        f.numEnv = static_cast<uint8_t>(numEnv);
        f.numNoise = numEnv == 1 ? 1 : 2;
        for (int e = 0; e < numEnv; ++e) f.freqRes[e] = res;
        if (n == 16) {
            for (int e = 0; e <= numEnv; ++e) f.tE[e] = static_cast<uint8_t>(e * 16 / numEnv);
            f.tQ[0] = 0;
            f.tQ[f.numNoise] = 16;
            if (f.numNoise == 2) f.tQ[1] = f.tE[numEnv / 2];
        }
        return 1;
    }
    case kFixVar: {
        const int varBord = static_cast<int>(reader.read(2));
        const int numRel = static_cast<int>(reader.read(2));
        const int numEnv = numRel + 1;
        f.numEnv = static_cast<uint8_t>(numEnv);
        int border = n + varBord;
        f.tE[0] = 0;
        f.tE[numEnv] = static_cast<uint8_t>(border);
        for (int i = 0; i < numRel; ++i) {
            border -= 2 * static_cast<int>(reader.read(2)) + 2;
            f.tE[numEnv - 1 - i] = static_cast<uint8_t>(std::max(border, 0));
            if (border < 0) return 0;
        }
        pointer = static_cast<int>(reader.read(bitsForPointer(numEnv)));
        if (pointer > numEnv) return 0;
        f.lA = pointer == 0 ? 255 : static_cast<uint8_t>(numEnv + 1 - pointer);
        for (int e = numEnv - 1; e >= 0; --e) f.freqRes[e] = static_cast<uint8_t>(reader.read(1));
        break;
    }
    case kVarFix: {
        const int varBord = static_cast<int>(reader.read(2));
        const int numRel = static_cast<int>(reader.read(2));
        const int numEnv = numRel + 1;
        f.numEnv = static_cast<uint8_t>(numEnv);
        int border = varBord;
        f.tE[0] = static_cast<uint8_t>(border);
        for (int i = 0; i < numRel; ++i) {
            border += 2 * static_cast<int>(reader.read(2)) + 2;
            f.tE[i + 1] = static_cast<uint8_t>(border);
        }
        f.tE[numEnv] = static_cast<uint8_t>(n);
        pointer = static_cast<int>(reader.read(bitsForPointer(numEnv)));
        if (pointer > numEnv) return 0;
        f.lA = pointer > 1 ? static_cast<uint8_t>(pointer - 1) : 255;
        for (int e = 0; e < numEnv; ++e) f.freqRes[e] = static_cast<uint8_t>(reader.read(1));
        break;
    }
    default: {
        const int varBord0 = static_cast<int>(reader.read(2));
        const int varBord1 = static_cast<int>(reader.read(2));
        const int numRel0 = static_cast<int>(reader.read(2));
        const int numRel1 = static_cast<int>(reader.read(2));
        if (numRel0 + numRel1 > 4) return 0;
        const int numEnv = numRel0 + numRel1 + 1;
        f.numEnv = static_cast<uint8_t>(numEnv);
        int border = varBord0;
        f.tE[0] = static_cast<uint8_t>(border);
        for (int i = 0; i < numRel0; ++i) {
            border += 2 * static_cast<int>(reader.read(2)) + 2;
            f.tE[i + 1] = static_cast<uint8_t>(border);
        }
        border = n + varBord1;
        f.tE[numEnv] = static_cast<uint8_t>(border);
        for (int i = 0; i < numRel1; ++i) {
            border -= 2 * static_cast<int>(reader.read(2)) + 2;
            f.tE[numEnv - 1 - i] = static_cast<uint8_t>(std::max(border, 0));
            if (border < 0) return 0;
        }
        pointer = static_cast<int>(reader.read(bitsForPointer(numEnv)));
        if (pointer > numEnv) return 0;
        f.lA = pointer == 0 ? 255 : static_cast<uint8_t>(numEnv + 1 - pointer);
        for (int e = 0; e < numEnv; ++e) f.freqRes[e] = static_cast<uint8_t>(reader.read(1));
        break;
    }
    }
    const int numEnv = f.numEnv;
    f.numNoise = numEnv == 1 ? 1 : 2;
    f.tQ[0] = f.tE[0];
    f.tQ[f.numNoise] = f.tE[numEnv];
    if (f.numNoise == 2) {
        if (f.frameClass == kVarFix)
            f.tQ[1] = pointer == 0 ? f.tE[1] : pointer == 1 ? f.tE[numEnv - 1] : f.tE[pointer - 1];
        else
            f.tQ[1] = pointer <= 1 ? f.tE[numEnv - 1] : f.tE[f.lA];
    }
    return 1;
}

int checkSbrGrid(const SbrFrameInfo& f, int n) {
    const int numEnv = f.numEnv, numNoise = f.numNoise;
    if (numEnv < 1 || numEnv > 5 || numNoise < 1 || numNoise > 2) return 0;
    if (n != 16 || f.tE[numEnv] < n || f.tE[numEnv] >= 20 || f.tE[0] > 19 - n || f.tE[0] >= f.tE[numEnv]) return 0;
    for (int e = 0; e < numEnv; ++e)
        if (f.tE[e] >= f.tE[e + 1]) return 0;
    if (f.lA != 255 && f.lA > numEnv) return 0;
    if (numEnv == 1 && numNoise > 1) return 0;
    if (f.tQ[0] != f.tE[0] || f.tQ[numNoise] != f.tE[numEnv]) return 0;
    for (int q = 0; q < numNoise; ++q) {
        if (f.tQ[q] >= f.tQ[q + 1]) return 0;
        bool onBorder = false;
        for (int e = 0; e <= numEnv; ++e) onBorder = onBorder || f.tE[e] == f.tQ[q];
        if (!onBorder) return 0;
    }
    return 1;
}

int readSbrEnvelope(const SbrHeader& header, SbrChannel& ch, SbrBitReader& reader) {
    const SbrFrequencyTables& t = *header.tables;
    const SbrFrameInfo& f = ch.frame;
    ch.ampRes = f.frameClass == kFixFix && f.numEnv == 1 ? 0 : header.bs_amp_res;
    int total = 0;
    for (int e = 0; e < f.numEnv; ++e) total += f.freqRes[e] ? t.nHigh : t.nLow;
    if (total > 240) return 0;
    ch.numEnvValues = total;
    const bool balance = ch.coupling == 2;
    const int base = ch.ampRes ? kSbrTEnv30 : kSbrTEnv15;
    const int timeBook = base + (balance ? 2 : 0);
    const int freqBook = timeBook + 1;
    const int firstBits = (ch.ampRes ? 6 : 7) - (balance ? 1 : 0);
    const float scale = balance ? 2.0f : 1.0f;
    int pos = 0;
    for (int e = 0; e < f.numEnv; ++e) {
        const int count = f.freqRes[e] ? t.nHigh : t.nLow;
        for (int i = 0; i < count; ++i) {
            int value;
            if (ch.bs_df_env[e])
                value = SbrHuffmanDecode(timeBook, reader);
            else if (i == 0)
                value = static_cast<int>(reader.read(firstBits));
            else
                value = SbrHuffmanDecode(freqBook, reader);
            ch.envelope[pos++] = scale * static_cast<float>(value);
        }
    }
    return 1;
}

int readSbrNoise(int noiseBands, SbrChannel& ch, SbrBitReader& reader) {
    const bool balance = ch.coupling == 2;
    const float scale = balance ? 2.0f : 1.0f;
    const int count = std::clamp(noiseBands, 0, 5);
    for (int q = 0; q < ch.frame.numNoise && q < 2; ++q) {
        for (int i = 0; i < count; ++i) {
            int value;
            if (ch.bs_df_noise[q])
                value = SbrHuffmanDecode(balance ? kSbrTNoiseBal30 : kSbrTNoise30, reader);
            else if (i == 0)
                value = static_cast<int>(reader.read(5));
            else
                value = SbrHuffmanDecode(balance ? kSbrFEnvBal30 : kSbrFEnv30, reader);
            ch.noise[q * count + i] = scale * static_cast<float>(value);
        }
    }
    return 1;
}

int readSbrExtension(SbrBitReader& reader, SbrHeader& header, bool pair) {
    if (reader.read(1) == 0) return 1;
    int count = static_cast<int>(reader.read(4));
    if (count == 15) count += static_cast<int>(reader.read(8));
    const int64_t end = reader.position() + 8 * static_cast<int64_t>(count);
    bool psRead = false;
    while (end - reader.position() > 7) {
        const uint32_t id = reader.read(2);
        if (id == 2 && pair) return 0;
        if (id == 2 && header.ps && !psRead) {
            header.ps->parse(reader, end - reader.position());
            psRead = true;
            header.channelMode = 3;  // one channel in, a stereo pair out
            continue;
        }
        reader.setPosition(reader.position() + ((end - reader.position()) & ~int64_t{7}));
    }
    reader.setPosition(end);
    return 1;
}

namespace {

void readDirections(SbrChannel& ch, SbrBitReader& reader) {
    for (int e = 0; e < ch.frame.numEnv; ++e) ch.bs_df_env[e] = static_cast<uint8_t>(reader.read(1));
    for (int q = 0; q < ch.frame.numNoise; ++q) ch.bs_df_noise[q] = static_cast<uint8_t>(reader.read(1));
}

void readInvf(SbrChannel& ch, int noiseBands, SbrBitReader& reader) {
    for (int i = 0; i < noiseBands && i < 5; ++i) ch.bs_invf_mode[i] = static_cast<int32_t>(reader.read(2));
}

void readSinusoids(SbrChannel& ch, int highBands, SbrBitReader& reader) {
    std::memset(ch.bs_add_harmonic, 0, sizeof ch.bs_add_harmonic);
    if (reader.read(1) == 0) return;
    for (int i = 0; i < highBands && i < 48; ++i) ch.bs_add_harmonic[i] = static_cast<uint8_t>(reader.read(1));
}

int readCheckedGrid(const SbrHeader& header, SbrChannel& ch, SbrBitReader& reader) {
    return readSbrGrid(reader, header.numTimeSlots, ch) && checkSbrGrid(ch.frame, header.numTimeSlots);
}

}  // namespace

int readSbrSingleChannelElement(SbrHeader& header, SbrChannel& ch, SbrBitReader& reader) {
    const SbrFrequencyTables& t = *header.tables;
    ch.coupling = 0;
    if (reader.read(1)) reader.read(4);
    if (!readCheckedGrid(header, ch, reader)) return 0;
    readDirections(ch, reader);
    if (ch.bs_df_env[0] == 0) header.frameError = 0;
    readInvf(ch, t.nQ, reader);
    if (!readSbrEnvelope(header, ch, reader)) return 0;
    readSbrNoise(t.nQ, ch, reader);
    readSinusoids(ch, t.nHigh, reader);
    return readSbrExtension(reader, header, false);
}

int readSbrChannelPairElement(SbrHeader& header, SbrChannel& ch0, SbrChannel& ch1, SbrBitReader& reader) {
    const SbrFrequencyTables& t = *header.tables;
    if (reader.read(1)) reader.read(8);
    if (header.channelMode != 2) {
        header.state = 1;
        return 0;
    }
    const bool coupled = reader.read(1) != 0;
    ch0.coupling = coupled ? 1 : 0;
    ch1.coupling = coupled ? 2 : 0;
    if (!readCheckedGrid(header, ch0, reader)) return 0;
    if (coupled)
        ch1.frame = ch0.frame;
    else if (!readCheckedGrid(header, ch1, reader))
        return 0;
    readDirections(ch0, reader);
    readDirections(ch1, reader);
    if (ch0.bs_df_env[0] == 0 && ch1.bs_df_env[0] == 0) header.frameError = 0;
    readInvf(ch0, t.nQ, reader);
    if (coupled)
        std::memcpy(ch1.bs_invf_mode, ch0.bs_invf_mode, sizeof ch1.bs_invf_mode);
    else
        readInvf(ch1, t.nQ, reader);
    if (coupled) {
        if (!readSbrEnvelope(header, ch0, reader)) return 0;
        readSbrNoise(t.nQ, ch0, reader);
        if (!readSbrEnvelope(header, ch1, reader)) return 0;
        readSbrNoise(t.nQ, ch1, reader);
    } else {
        if (!readSbrEnvelope(header, ch0, reader) || !readSbrEnvelope(header, ch1, reader)) return 0;
        readSbrNoise(t.nQ, ch0, reader);
        readSbrNoise(t.nQ, ch1, reader);
    }
    readSinusoids(ch0, t.nHigh, reader);
    readSinusoids(ch1, t.nHigh, reader);
    return readSbrExtension(reader, header, true);
}
