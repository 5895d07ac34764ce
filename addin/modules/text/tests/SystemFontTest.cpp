// Installed fonts through fontconfig: found by name and style, read table by table, cached once
// per name and style (misses too), and never replaced by fontconfig's substitute.
#include "modules/text/SkelvFallback.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvMetrics.h"
#include "modules/text/SkelvSystemFont.h"

#include "TextTestSupport.h"

#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// fontconfig keeps its configuration for the life of the process; the tests let it go at the end.
struct ReleaseFontconfig : ::testing::Environment {
    void TearDown() override { FcFini(); }
};
const auto* const kReleaseFontconfig = ::testing::AddGlobalTestEnvironment(new ReleaseFontconfig);

SkelvFontRequest request(const std::u16string& name, int32_t bold, int32_t italic) {
    return {reinterpret_cast<const uint16_t*>(name.data()), int32_t(name.size()), bold, italic};
}

std::string fileOf(const SkelvFont* font) {
    void* pattern = nullptr;
    if (!SkelvFont_GetPlatformFont(font, &pattern)) return {};
    FcChar8* file = nullptr;
    FcPatternGetString(static_cast<FcPattern*>(pattern), FC_FILE, 0, &file);
    return file ? reinterpret_cast<const char*>(file) : "";
}

TEST(SystemFonts, FoundByNameAndStyleAndCachedOnce) {
    CountingHost host;
    SkelvError error = 0;
    SkelvFontCache* cache = SkelvFontCache_Create(&host.ops, &error);
    ASSERT_NE(cache, nullptr);
    std::u16string dejavu = u"DejaVu Sans";
    SkelvFontRequest regular = request(dejavu, 0, 0), bold = request(dejavu, 1, 0);
    SkelvFont* a = SkelvFontCache_Lookup(&error, cache, &regular);
    if (!a && error == 0) GTEST_SKIP() << "DejaVu Sans is not installed";
    ASSERT_NE(a, nullptr) << std::hex << error;
    SkelvFont* b = SkelvFontCache_Lookup(&error, cache, &bold);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(SkelvFontCache_Lookup(&error, cache, &regular), a);  // resolved once
    EXPECT_EQ(SkelvFont_IsSystemFont(a), 1);
    EXPECT_NE(fileOf(a).find("DejaVuSans.ttf"), std::string::npos) << fileOf(a);
    EXPECT_NE(fileOf(b).find("DejaVuSans-Bold.ttf"), std::string::npos) << fileOf(b);
    // Tables come through the copying reader: the character map and metrics answer.
    SkelvError e = 0;
    uint32_t glyph = SkelvFont_GetGlyph(&e, a, 'A');
    EXPECT_NE(glyph, 0u);
    EXPECT_GT(SkelvFont_GetAdvance(&e, a, glyph), 0);
    EXPECT_EQ(e, 0);
    // A name no font carries is a remembered miss, not fontconfig's default font.
    std::u16string missing = u"No Such Family 4711";
    SkelvFontRequest none = request(missing, 0, 0);
    EXPECT_EQ(SkelvFontCache_Lookup(&error, cache, &none), nullptr);
    EXPECT_EQ(SkelvFontCache_Lookup(&error, cache, &none), nullptr);
    EXPECT_EQ(error, 0);
    SkelvFontCache_Purge(cache);
    EXPECT_EQ(SkelvFont_GetGlyph(&e, a, 'A'), glyph);  // fetched again after a purge
    SkelvFontCache_Destroy(cache);
    EXPECT_EQ(host.live, 0);
}

TEST(SystemFonts, TablesOutsideTheListAndReadsPastTheEnd) {
    CountingHost host;
    SkelvError error = 0;
    std::u16string dejavu = u"DejaVu Sans";
    SkelvFontRequest regular = request(dejavu, 0, 0);
    SkelvFontStream* stream = SkelvSystemFontStream_Create(&host.ops, &error, &regular);
    if (!stream) GTEST_SKIP() << "DejaVu Sans is not installed";
    SkelvError e = 0;
    EXPECT_EQ(stream->HasTable(&e, stream, 0, SkelvTag('G', 'S', 'U', 'B')), 1);
    EXPECT_EQ(stream->HasTable(&e, stream, 0, SkelvTag('F', 'F', 'T', 'M')), 0);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(stream->GetTableLength(&e, stream, 0, SkelvTag('F', 'F', 'T', 'M')), 0u);
    EXPECT_EQ(e, 0x740707);
    uint64_t length = stream->GetTableLength(&error, stream, 0, SkelvTag('h', 'e', 'a', 'd'));
    ASSERT_EQ(length, 54u);
    uint8_t buffer[64];
    uint64_t asked = 60;
    stream->ReadTable(&error, stream, 0, SkelvTag('h', 'e', 'a', 'd'), 50, &asked, buffer);
    EXPECT_EQ(asked, 4u);  // cut at the table's end
    SkelvError past = 0;
    asked = 4;
    stream->ReadTable(&past, stream, 0, SkelvTag('h', 'e', 'a', 'd'), 55, &asked, buffer);
    EXPECT_EQ(past, 0xB20702);
    EXPECT_EQ(asked, 0u);
    EXPECT_EQ(error, 0);
    stream->Destroy(stream);
    EXPECT_EQ(host.live, 0);
}

// The fallback table's Debian fonts open through fontconfig: the first candidate that is installed
// and maps the character serves it.
TEST(SystemFonts, FallbackCandidatesOpenThroughTheCache) {
    CountingHost host;
    SkelvError error = 0;
    struct Provider : SkelvFallbackProvider {
        SkelvFontCache* cache;
    } provider;
    provider.cache = SkelvFontCache_Create(&host.ops, &error);
    provider.OpenByName = [](SkelvFallbackProvider* p, SkelvHostOps*, SkelvError* e, const SkelvFontName* name,
                             const SkelvFontRequest*) -> void* {
        SkelvFontRequest r{name->name, name->length, 0, 0};
        return SkelvFontCache_Lookup(e, static_cast<Provider*>(p)->cache, &r);
    };
    SkelvFallbackTable* table = SkelvFallbackTable_Create(&host.ops, &error, &provider);
    SkelvFallbackTable_FillDefaults(table);
    struct Case {
        int32_t script, code;
        const char* family;
    } cases[] = {{1, 0x0627, "Amiri"}, {60, 0x0E01, "Garuda"}, {35, 'a', "DejaVu Serif"}};
    for (const Case& c : cases) {
        SkelvFallbackIterator* it =
            SkelvFallbackIterator_Begin(table, c.script, c.code, SkelvLocale::Parse(nullptr, 0), nullptr, &error);
        SkelvFont* found = nullptr;
        while (!found && SkelvFallbackIterator_HasNext(it)) {
            auto* font = static_cast<SkelvFont*>(SkelvFallbackIterator_Next(it));
            SkelvError e = 0;
            if (font && SkelvFont_GetGlyph(&e, font, uint32_t(c.code)) != 0) found = font;
        }
        SkelvFallbackIterator_End(it);
        if (!found) {
            ADD_FAILURE() << c.family << " is not installed";
            continue;
        }
        void* pattern = nullptr;
        ASSERT_EQ(SkelvFont_GetPlatformFont(found, &pattern), 1);
        FcChar8* family = nullptr;
        FcPatternGetString(static_cast<FcPattern*>(pattern), FC_FAMILY, 0, &family);
        EXPECT_STREQ(reinterpret_cast<const char*>(family), c.family);
    }
    EXPECT_EQ(error, 0);
    SkelvFallbackTable_Destroy(table, nullptr);
    SkelvFontCache_Destroy(provider.cache);
    EXPECT_EQ(host.live, 0);
}

}  // namespace
