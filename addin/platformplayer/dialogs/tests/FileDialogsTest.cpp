// The file panels: script filters into extension lists and the entries a panel enables, on real
// files and folders of a temporary folder; the save path's extension and length rule; choosers and
// saves answered by a scripted host, and cancelled without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platformplayer/dialogs/FileDialogs.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.jpg", "b.PNG", "c.gif", "notes.txt", "noext"}) std::ofstream(Path(name)) << "x";
        fs::create_directory(Path("folder"));
        fs::create_directory(Path("Tool.app"));
        fs::create_symlink(Path("a.jpg"), Path("link"));
        fs::create_symlink(Path("missing"), Path("dangling"));
    }
    std::string Path(const std::string& name) const { return (m_folder.Path() / name).string(); }
    // The names the filters enable, of every entry made above.
    std::vector<std::string> Enabled(const std::vector<std::string>& filters) {
        std::optional<std::vector<std::string>> types;
        FileTypeParser::AddExtension(&types, &filters);
        ZV_MacCocoaFileDialogManager manager;
        manager.setTypesToEnable(types ? &*types : nullptr);
        std::vector<std::string> names;
        for (const char* name :
             {"a.jpg", "b.PNG", "c.gif", "notes.txt", "noext", "folder", "Tool.app", "link", "dangling"})
            if (manager.panelShouldEnableURL(Path(name))) names.push_back(name);
        return names;
    }

private:
    quenth::testpeers::TempDirectory m_folder{"filedialogs"};
};

}  // namespace

TEST_F(FileDialogsTest, FiltersEnableTheirExtensionsInAnyCaseAndEveryOrdinaryFolder) {
    using Names = std::vector<std::string>;
    struct Case {
        std::vector<std::string> filters;
        Names enabled;
    };
    // Without a filter every entry is enabled, even one that cannot be read.
    const Case cases[] = {
        {{"Images", "*.jpg;*.png", ""}, {"a.jpg", "b.PNG", "folder", "link"}},
        {{"All", "*.*", ""},
         {"a.jpg", "b.PNG", "c.gif", "notes.txt", "noext", "folder", "Tool.app", "link", "dangling"}},
        // An empty second pattern ends the list: the third filter does not count.
        {{"Text", "*.txt", "", "None", "", "", "Gifs", "*.gif", ""}, {"notes.txt", "folder"}},
        // Mac types widen nothing.
        {{"Text", "*.txt", "TEXT;JPEG"}, {"notes.txt", "folder"}},
        // A pattern without an extension enables nothing of its own.
        {{"Odd", "noext", ""},
         {"a.jpg", "b.PNG", "c.gif", "notes.txt", "noext", "folder", "Tool.app", "link", "dangling"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Enabled(c.filters), c.enabled) << c.filters[1];
}

TEST(FileDialogs, TheSavePathGetsTheRequiredExtensionOnceAndStaysWithinItsLength) {
    EXPECT_EQ(SaveResultPath("/tmp/notes", ".txt"), "/tmp/notes.txt");
    EXPECT_EQ(SaveResultPath("/tmp/notes.txt", ".txt"), "/tmp/notes.txt");
    EXPECT_EQ(SaveResultPath("/tmp/notes.TXT", ".txt"), "/tmp/notes.TXT.txt");
    EXPECT_EQ(SaveResultPath("/tmp/notes", ""), "/tmp/notes");
    EXPECT_EQ(SaveResultPath("", ".txt"), "");
    const std::string longName = "/tmp/" + std::string(291, 'n');
    const std::string cut = SaveResultPath(longName, ".txt");
    EXPECT_EQ(longName.size() + 4, 300u);
    EXPECT_EQ(cut, (longName + ".txt").substr(0, 248));

    MacFileDialogs dialogs;
    MacFileDialogs::s_panelHost = [](MacFileDialogs::Panel& panel) { panel.chosen = {"/tmp/report"}; };
    ASSERT_TRUE(dialogs.PrepareSaveDialog("example.com", "report", "txt", false));
    EXPECT_EQ(dialogs.savePanel().nameFieldStringValue, "report");
    ASSERT_TRUE(dialogs.RunSaveDialog());
    EXPECT_EQ(dialogs.GetSaveResult(), "/tmp/report.txt");
    // The next save requires only its own extension.
    ASSERT_TRUE(dialogs.PrepareSaveDialog("example.com", "image", "png", true));
    ASSERT_TRUE(dialogs.RunSaveDialog());
    EXPECT_EQ(dialogs.GetSaveResult(), "/tmp/report.png");
    MacFileDialogs::s_panelHost = nullptr;
    ASSERT_TRUE(dialogs.PrepareSaveDialog("example.com", "x", "txt", false));
    EXPECT_FALSE(dialogs.RunSaveDialog());
    EXPECT_EQ(dialogs.GetSaveResult(), "");
}

TEST_F(FileDialogsTest, ChoosersGiveWhatTheHostChoseAndNothingWhenCancelled) {
    MacFileDialogs dialogs;
    const std::vector<std::string> images = {"Images", "*.jpg", ""};
    std::vector<std::string> offered;
    MacFileDialogs::s_panelHost = [&](MacFileDialogs::Panel& panel) {
        EXPECT_TRUE(panel.canChooseFiles);
        EXPECT_TRUE(panel.allowsMultipleSelection);
        // A host can only choose what the panel enables.
        for (const char* name : {"a.jpg", "c.gif"})
            if (panel.shouldEnable(Path(name))) panel.chosen.push_back(Path(name));
    };
    const auto upload = dialogs.DoFileChooser(MacFileDialogs::kChooseUpload, true, "example.com", &images, "");
    ASSERT_TRUE(upload.has_value());
    EXPECT_EQ(*upload, (std::vector<std::string>{Path("a.jpg")}));

    MacFileDialogs::s_panelHost = [&](MacFileDialogs::Panel& panel) {
        EXPECT_TRUE(panel.canChooseDirectories);
        EXPECT_FALSE(panel.canChooseFiles);
        panel.chosen = {Path("folder")};
    };
    const auto folder = dialogs.DoFileChooser(MacFileDialogs::kChooseDirectory, false, "", nullptr, Path("folder"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, (std::vector<std::string>{Path("folder")}));
    EXPECT_EQ(dialogs.openPanel().directory, Path("folder"));

    // A host that chooses nothing, and no host at all: cancelled, no result.
    MacFileDialogs::s_panelHost = [](MacFileDialogs::Panel&) {};
    EXPECT_FALSE(dialogs.DoFileChooser(MacFileDialogs::kChooseFile, false, "", &images, "").has_value());
    MacFileDialogs::s_panelHost = nullptr;
    EXPECT_FALSE(dialogs.DoFileChooser(MacFileDialogs::kChooseFile, false, "", &images, "").has_value());
    EXPECT_FALSE(dialogs.modalPanelRunning());
}

TEST(FileDialogs, TitlesAndTheRequestersDomain) {
    // No translation table here: every title is empty, and unknown ones are traced.
    EXPECT_EQ(GetDialogTitle(1270, 1), "");
    EXPECT_EQ(GetDialogTitle(1250, 1), "");
    EXPECT_EQ(GetDialogTitle(1280, 9), "");
    EXPECT_EQ(GetRequesterDomain("local"), "localhost");
    EXPECT_EQ(GetRequesterDomain("www.example.com"), "www.example.com");
    const std::string domain = GetRequesterDomain(std::string(200, 'a') + ".part.example.com");
    EXPECT_EQ(domain.rfind("...", 0), 0u) << domain;
    EXPECT_NE(domain.find("example.com"), std::string::npos) << domain;
    EXPECT_EQ(CombineTitle("Upload", "d", "ja"), "d Upload");
    EXPECT_EQ(CombineTitle("Upload", "d", "ko"), "dUpload");
    EXPECT_EQ(CombineTitle("Upload ", "d", "en"), "Upload d");
}

TEST_F(FileDialogsTest, TheDirectoryChooserGivesTheFirstChosenFolder) {
    MacFileDialogs dialogs;
    std::string result = "unchanged";
    EXPECT_FALSE(ChooseDirectory(dialogs, Path("folder"), &result));
    EXPECT_EQ(result, "unchanged");
    MacFileDialogs::s_panelHost = [&](MacFileDialogs::Panel& panel) { panel.chosen = {Path("folder"), Path("x")}; };
    EXPECT_TRUE(ChooseDirectory(dialogs, Path("folder"), &result));
    EXPECT_EQ(result, Path("folder"));
    MacFileDialogs::s_panelHost = nullptr;
}

// The recorder's own save panel: its title and name reach the host, which gives the path as typed;
// a host that chooses nothing, or none, cancels it.
TEST(FileDialogs, TheSavePanelOfItsOwnGivesThePathAsChosen) {
    std::string title, name;
    MacFileDialogs::s_panelHost = [&](MacFileDialogs::Panel& panel) {
        EXPECT_TRUE(panel.save);
        title = panel.title;
        name = panel.nameFieldStringValue;
        panel.chosen = {"/home/user/meeting.MP4"};
    };
    EXPECT_EQ(MacFileDialogs::RunSavePanel("Save", "meeting"), "/home/user/meeting.MP4");
    EXPECT_EQ(title, "Save");
    EXPECT_EQ(name, "meeting");
    MacFileDialogs::s_panelHost = [](MacFileDialogs::Panel& panel) { panel.chosen = {""}; };
    EXPECT_FALSE(MacFileDialogs::RunSavePanel("", "meeting").has_value());
    MacFileDialogs::s_panelHost = nullptr;
    EXPECT_FALSE(MacFileDialogs::RunSavePanel("", "meeting").has_value());
}
