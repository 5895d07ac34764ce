// Paragraphs of characters with advances set by hand (no font) and a hyphenator whose points are
// the paragraph's soft hyphens: what the line composition tests stand on.
#pragma once

#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvJustifier.h"
#include "modules/text/SkelvLine.h"
#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"

#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// A paragraph whose characters are each `advance` wide (1/2048 pixel), classified by a space
// justifier of `locale`.
struct Paragraph {
    CountingHost host;
    SkelvError error = 0;
    SkelvRun* run = nullptr;
    SkelvJustifier* justifier = nullptr;

    explicit Paragraph(const std::u16string& text, int32_t advance = 100, const char* locale = "en") {
        run = SkelvRun_Create(&host.ops, &error, 0);
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()),
                            SkelvUtf16_Next, 0);
        for (int32_t i = 0; i < run->count; ++i) {
            run->elements[i].advanceX = advance;
            run->elements[i].baseAdvanceX = advance;
            run->elements[i].size = 2048;
        }
        SkelvRun_MarkClusters(run, 0, run->count);
        justifier = SkelvJustifier_CreateSpace(&host.ops, &error, SkelvLocale::Parse(locale, int32_t(strlen(locale))));
        SkelvLine_Classify(run, 0, run->count, justifier);
    }
    ~Paragraph() {
        SkelvJustifier_Destroy(justifier);
        SkelvRun_Destroy(run);
        EXPECT_EQ(host.live, 0);
    }
    SkelvLineResult compose(int32_t start, int32_t width, int32_t fitSomething = 0, SkelvTabProvider* tabs = nullptr) {
        SkelvLineResult r{};
        SkelvLine_Compose(run, start, run->count, width, fitSomething, 0, justifier, tabs, nullptr, nullptr, &r);
        EXPECT_EQ(run->error, 0) << std::hex << run->error;
        return r;
    }
    // Every line from the start: (lineEnd, width) pairs.
    std::vector<std::pair<int32_t, int32_t>> lines(int32_t width) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t start = 0; start < run->count && out.size() < 100;) {
            SkelvLineResult r = compose(start, width);
            out.push_back({r.lineEnd, r.width});
            if (r.lineEnd == start) break;
            start = r.lineEnd;
        }
        return out;
    }
};

// Soft hyphens (no advance) are the hyphenation points; a built run shows the chosen one as '-'.
struct SoftHyphens : SkelvHyphenator, SkelvHyphenIterator {
    static constexpr char16_t kSoftHyphen = 0x00AD;
    std::u16string text;
    CountingHost* host = nullptr;
    SkelvJustifier* justifier = nullptr;
    std::vector<int32_t> points;
    size_t next = 0;
    int32_t wordStart = 0, wordEnd = 0, began = 0, ended = 0;
    SkelvError failHasNext = 0;

    // Makes the paragraph of `t` hyphenate at its soft hyphens, which take no room.
    void attach(Paragraph& p, const std::u16string& t) {
        SetAdvances(p.run, t, 0);
        text = t;
        host = &p.host;
        justifier = p.justifier;
    }
    static void SetAdvances(SkelvRun* run, const std::u16string& text, int32_t sourceBase) {
        for (int32_t i = 0; i < run->count; ++i) {
            const int32_t a = text[size_t(i + sourceBase)] == kSoftHyphen ? 0 : 100;
            run->elements[i].advanceX = run->elements[i].baseAdvanceX = a;
            run->elements[i].size = 2048;
        }
    }
    SoftHyphens() {
        Begin = [](SkelvHyphenator* h, SkelvError*, int32_t from, int32_t to) -> SkelvHyphenIterator* {
            auto* self = static_cast<SoftHyphens*>(h);
            self->wordStart = from;
            self->wordEnd = to;
            ++self->began;
            self->points.clear();
            self->next = 0;
            for (int32_t i = from; i < to; ++i)
                if (self->text[size_t(i)] == kSoftHyphen) self->points.push_back(i);
            return self;
        };
        End = [](SkelvHyphenator* h, SkelvError*, SkelvHyphenIterator*) { ++static_cast<SoftHyphens*>(h)->ended; };
        HasNext = [](SkelvHyphenIterator* it, SkelvError* error) -> int32_t {
            auto* self = static_cast<SoftHyphens*>(it);
            *error = self->failHasNext;
            return self->next < self->points.size();
        };
        Next = [](SkelvHyphenIterator* it, SkelvError*) -> int32_t {
            auto* self = static_cast<SoftHyphens*>(it);
            return self->points[self->next++];
        };
        BuildRun = [](SkelvHyphenIterator* it, SkelvError* error, int32_t* from, int32_t* to, int32_t point) {
            auto* self = static_cast<SoftHyphens*>(it);
            std::u16string word = self->text.substr(size_t(self->wordStart), size_t(self->wordEnd - self->wordStart));
            word[size_t(point - self->wordStart)] = u'-';
            SkelvRun* run = SkelvRun_Create(&self->host->ops, error, 0);
            SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(word.data()), 0, int32_t(word.size()),
                                SkelvUtf16_Next, self->wordStart);
            std::u16string shown = self->text;
            shown[size_t(point)] = u'-';
            SetAdvances(run, shown, self->wordStart);
            SkelvRun_MarkClusters(run, 0, run->count);
            SkelvLine_Classify(run, 0, run->count, self->justifier);
            *from = 0;
            *to = run->count;
            return run;
        };
        ReleaseRun = [](SkelvHyphenIterator*, SkelvError*, SkelvRun* run) { SkelvRun_Destroy(run); };
    }
};
