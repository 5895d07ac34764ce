#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/osx/MacBundle.h"
#include "platform/osx/PresentationConverter.h"
#include "platform/testing/TempFolder.h"

namespace {

// A main bundle whose resources hold the plug-in bundle given.
class MainBundleWith {
public:
    explicit MainBundleWith(const std::string& plugin) {
        const std::filesystem::path resources = std::filesystem::path(folder.path()) / "Test.app/Contents/Resources";
        std::filesystem::create_directories(resources);
        std::filesystem::create_directory_symlink(std::filesystem::canonical(plugin), resources / "Slidewright.bundle");
        MacBundle::SetMainBundlePath(folder.path() + "/Test.app");
    }
    ~MainBundleWith() {
        UnloadConverter();
        MacBundle::SetMainBundlePath("");
    }

private:
    TempFolder folder;
};

// The events a file reference reported, with a wait for the next ones.
struct Events {
    void Attach(FileReference& file) {
        file.SetEventObserver([this](int32_t kind, int32_t code) {
            std::lock_guard<std::mutex> hold(lock);
            seen.emplace_back(kind, code);
        });
    }
    std::vector<std::pair<int32_t, int32_t>> All() {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> seen;
};

// The conversion thread ends on its own; Stop waits for it (bounded).
void WaitForConversion(MacFileReference& file) { ASSERT_TRUE(file.conversionThread.Stop(120000)); }

// Unique to this process, so that converted files of ours can be told from others' ones.
std::string DeckName() { return "Deck " + std::to_string(::getpid()) + " \xF0\x9F\x93\x8A"; }  // outside the BMP

// Converted files of ours that are still there (the plug-in writes below /tmp).
int ConvertedFilesLeft() {
    int left = 0;
    for (const auto& folder : std::filesystem::directory_iterator("/tmp")) {
        if (folder.path().filename().string().rfind("KVQ", 0) != 0 || !folder.is_directory()) continue;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path(), ignored))
            if (entry.path().filename().string().rfind(DeckName(), 0) == 0) ++left;
    }
    return left;
}

std::string SamplePptx(const TempFolder& folder) {
    const std::string copy = folder.path() + "/" + DeckName() + ".pptx";
    std::filesystem::copy_file(std::string(QUENTH_SLIDEWRIGHT_BUNDLE) + "/Contents/Resources/ding.pptx", copy);
    return copy;
}

TEST(PresentationConverterTest, APptxConvertsThroughThePluginAndASecondRequestWaits) {
    if (::access("/usr/bin/soffice", X_OK) != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    MainBundleWith main(QUENTH_SLIDEWRIGHT_BUNDLE);
    TempFolder folder;
    MacFileReference file;
    Events events;
    events.Attach(file);
    file.localPath = SamplePptx(folder);
    ASSERT_TRUE(file.StartPresentationConversion());
    EXPECT_FALSE(file.StartPresentationConversion());
    WaitForConversion(file);
    file.ReportPendingResult();
    file.ReportPendingResult();
    EXPECT_EQ(events.All(), (std::vector<std::pair<int32_t, int32_t>>{
                                {kFileReferenceOpen, 0}, {kFileReferenceIOError, 1000}, {kFileReferenceComplete, 0}}));
    ASSERT_TRUE(file.convertedFilePresent);
    EXPECT_EQ(std::filesystem::path(file.localPath).extension(), ".ppt");
    EXPECT_TRUE(std::filesystem::exists(file.localPath));
    EXPECT_EQ(file.fileName, std::filesystem::path(file.localPath).filename().string());
    EXPECT_EQ(file.fileName, DeckName() + ".ppt");
    EXPECT_EQ(ConvertedFilesLeft(), 1);
    const std::string converted = file.localPath;
    EXPECT_TRUE(file.DeleteConvertedPresentation());
    EXPECT_FALSE(std::filesystem::exists(converted));
    EXPECT_EQ(ConvertedFilesLeft(), 0);
    EXPECT_TRUE(file.localPath.empty());
    EXPECT_FALSE(file.DeleteConvertedPresentation());
}

TEST(PresentationConverterTest, ACancelledSuccessDeletesItsOutputAndReportsNothing) {
    if (::access("/usr/bin/soffice", X_OK) != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    MainBundleWith main(QUENTH_SLIDEWRIGHT_BUNDLE);
    TempFolder folder;
    MacFileReference file;
    Events events;
    events.Attach(file);
    file.localPath = SamplePptx(folder);
    const std::string source = file.localPath;
    ASSERT_TRUE(file.StartPresentationConversion());
    file.conversionCancelled = true;
    WaitForConversion(file);
    file.ReportPendingResult();
    EXPECT_EQ(events.All(), (std::vector<std::pair<int32_t, int32_t>>{{kFileReferenceOpen, 0}}));
    EXPECT_EQ(file.localPath, source);
    EXPECT_FALSE(file.convertedFilePresent);
    EXPECT_EQ(ConvertedFilesLeft(), 0);
}

TEST(PresentationConverterTest, APluginWithoutAnExportFailsEveryTimeAndIsNotKept) {
    MainBundleWith main(QUENTH_INCOMPLETE_BUNDLE);
    MacFileReference file;
    Events events;
    events.Attach(file);
    file.localPath = "/nowhere.pptx";
    EXPECT_FALSE(file.StartPresentationConversion());
    EXPECT_FALSE(file.StartPresentationConversion());
    EXPECT_EQ(events.All(),
              (std::vector<std::pair<int32_t, int32_t>>{{kFileReferenceIOError, 2002}, {kFileReferenceIOError, 2002}}));
    EXPECT_FALSE(file.DeleteConvertedPresentation());
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_EQ(mapped.find("incomplete/Slidewright.bundle"), std::string::npos) << "the plug-in stayed loaded";
}

TEST(PresentationConverterTest, NamesAndWideText) {
    EXPECT_STREQ(DocConversionErrorName(0), "kDocConversionNoError");
    EXPECT_STREQ(DocConversionErrorName(14), "kDocConversionUnknownError");
    EXPECT_STREQ(DocConversionErrorName(15), "UndefinedError");
    EXPECT_STREQ(DocConversionErrorName(-1), "UndefinedError");
    EXPECT_STREQ(ConversionResultName(1000), "kConversionResult_AnotherConversionInProgress");
    EXPECT_STREQ(ConversionResultName(2002), "kConversionResult_Failed");
    EXPECT_STREQ(ConversionResultName(2999), "kConversionResult_PowerPointNotInstalled");

    const std::u16string text = u"a\U0001F4CA\u00E9";
    char32_t wide[8] = {};
    ASSERT_TRUE(UTF16ToUTF32(text.data(), static_cast<int32_t>(text.size()), wide, 8));
    EXPECT_EQ(std::u32string(wide), U"a\U0001F4CA\u00E9");
    std::u16string back;
    ASSERT_TRUE(UTF32ToUTF16(wide, 3, &back));
    EXPECT_EQ(back, text);
    EXPECT_FALSE(UTF16ToUTF32(text.data(), static_cast<int32_t>(text.size()), wide, 3));  // no room for the end
    const char32_t outside[] = {0x110000, 0};
    EXPECT_FALSE(UTF32ToUTF16(outside, 1, &back));
}

}  // namespace
