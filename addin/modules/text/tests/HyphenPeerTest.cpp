// Line composition with hyphenation points from libhyphen and its US English patterns: each
// word of a paragraph gets soft hyphens where libhyphen would break it, and the paragraph is laid
// out at several widths with the soft-hyphen hyphenator. Every line must fit, every line that
// ends inside a word must end at one of libhyphen's points with its visible hyphen (or hold one
// word too long for any line), and hyphenation must never cost lines.
#include "LineTestSupport.h"

#include <hyphen.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kPatterns = "/usr/share/hyphen/hyph_en_US.dic";
constexpr char16_t kSoftHyphen = SoftHyphens::kSoftHyphen;

const char kText[] = "the international organization of extraordinary typographers demonstrated considerable "
                     "responsibility for consistency across incomprehensible paragraphs while administrators "
                     "recommended unquestionably comprehensive documentation concerning hyphenation algorithms "
                     "and their characteristically unpredictable interactions with justification";

// The text with a soft hyphen wherever libhyphen breaks a word.
std::u16string softHyphenated(HyphenDict* dict, const std::string& text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] >= 'a' && text[j] <= 'z') ++j;
        if (j == i) {
            out.push_back(char16_t(text[i++]));
            continue;
        }
        const std::string word = text.substr(i, j - i);
        std::vector<char> hyphens(word.size() + 5, '0');
        char** rep = nullptr;
        int* pos = nullptr;
        int* cut = nullptr;
        hnj_hyphen_hyphenate2(dict, word.data(), int(word.size()), hyphens.data(), nullptr, &rep, &pos, &cut);
        EXPECT_EQ(rep, nullptr) << word << ": US English has no non-standard hyphenation";
        std::free(rep), std::free(pos), std::free(cut);
        for (size_t k = 0; k < word.size(); ++k) {
            out.push_back(char16_t(word[k]));
            if ((hyphens[k] & 1) && k + 1 < word.size()) out.push_back(kSoftHyphen);
        }
        i = j;
    }
    return out;
}

struct Line {
    int32_t start, end, width, hyphenated;
};

// Every line of the paragraph at `width`, with or without the hyphenator.
std::vector<Line> layOut(Paragraph& p, SoftHyphens* h, int32_t width) {
    std::vector<Line> lines;
    for (int32_t start = 0; start < p.run->count && lines.size() < 200;) {
        SkelvLineResult r{};
        SkelvLine_Compose(p.run, start, p.run->count, width, 0, 0, p.justifier, nullptr, nullptr, h, &r);
        EXPECT_EQ(p.run->error, 0) << std::hex << p.run->error;
        if (r.lineEnd <= start) break;
        lines.push_back({start, r.lineEnd, r.width, r.hyphenated});
        start = r.lineEnd;
    }
    return lines;
}

TEST(HyphenPeer, LinesEndInsideWordsOnlyAtTheHyphenationPointsOfLibhyphen) {
    HyphenDict* dict = hnj_hyphen_load(kPatterns);
    ASSERT_NE(dict, nullptr) << kPatterns << " (hyphen-en-us)";
    const std::u16string text = softHyphenated(dict, kText);
    hnj_hyphen_free(dict);
    const int32_t points = int32_t(std::count(text.begin(), text.end(), kSoftHyphen));
    ASSERT_GT(points, 40) << "libhyphen found the points";
    int32_t hyphenatedLines = 0;
    for (int32_t width : {1200, 1500, 1800, 2300, 3000, 4100}) {
        Paragraph p(text);
        SoftHyphens h;
        h.attach(p, text);
        std::vector<Line> lines = layOut(p, &h, width);
        ASSERT_FALSE(lines.empty()) << width;
        EXPECT_EQ(lines.back().end, p.run->count) << width << ": the whole paragraph is laid out";
        std::vector<bool> shown(size_t(p.run->count), false);
        for (const Line& l : lines) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", line " << l.start << ".." << l.end);
            EXPECT_LE(l.width, width);
            const auto letter = [&](int32_t i) { return text[size_t(i)] >= u'a' && text[size_t(i)] <= u'z'; };
            const bool insideWord = l.end < p.run->count && letter(l.end) && text[size_t(l.end - 1)] != u' ';
            // A line may end inside a word without a hyphen only as an emergency: one word longer
            // than the line (the hyphenator is asked for points after the line's end only).
            bool wordAlone = true;
            for (int32_t i = l.start; i < l.end; ++i) wordAlone = wordAlone && text[size_t(i)] != u' ';
            if (insideWord && !l.hyphenated) EXPECT_TRUE(wordAlone);
            if (!insideWord) EXPECT_EQ(l.hyphenated, 0);
            if (l.hyphenated) {
                EXPECT_EQ(text[size_t(l.end - 1)], kSoftHyphen) << "a point of libhyphen";
                EXPECT_EQ(p.run->elements[l.end - 1].code, '-') << "shown as a hyphen";
                shown[size_t(l.end - 1)] = true;
                ++hyphenatedLines;
            }
        }
        // Every point not taken stays an invisible soft hyphen.
        for (int32_t i = 0; i < p.run->count; ++i)
            if (text[size_t(i)] == kSoftHyphen && !shown[size_t(i)])
                EXPECT_EQ(p.run->elements[i].code, int32_t(kSoftHyphen)) << width << " at " << i;
        EXPECT_EQ(h.began, h.ended) << width;
        Paragraph plain(text);
        SoftHyphens::SetAdvances(plain.run, text, 0);
        EXPECT_LE(lines.size(), layOut(plain, nullptr, width).size()) << width << ": hyphenation never costs lines";
    }
    EXPECT_GT(hyphenatedLines, 10) << "lines ended at hyphenation points";
}

}  // namespace
