#pragma once
// The file panels of script file access: the filters of script's file references turned into
// extension lists (FileTypeParser), the panel's choice of which entries it enables
// (ZV_MacCocoaFileDialogManager), the dialogs' titles, and the open and save panels run modally by
// the program's file-panel host. Without a host (headless) every panel is cancelled at once,
// traced: nothing blocks and nothing is chosen. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FileTypeParser {
public:
    // The extensions of script's filters (groups of description, patterns, Mac types; patterns
    // separated by ";"): the Mac types' names first, then each pattern's extension, both lists
    // ending at their first empty group. Nothing without filters.
    static void AddExtension(std::optional<std::vector<std::string>>* out, const std::vector<std::string>* filters);
};

class ZV_MacCocoaFileDialogManager {
public:
    // Stars are removed; an entry that was only stars enables every file. Entries left empty are
    // skipped.
    void setTypesToEnable(const std::vector<std::string>* types);
    // Whether the panel lets the entry at path be chosen: everything without types; a folder; a
    // file whose extension is one of the types (any case). Links are followed; an entry that
    // cannot be read is not enabled.
    bool panelShouldEnableURL(const std::string& path) const;
    const std::optional<std::vector<std::string>>& types() const { return mTypeArray; }
    bool didUserClickOK = false;

private:
    std::optional<std::vector<std::string>> mTypeArray;
};

// Dialog title texts of the "PlayerUILocalizable" table: group 1270 (choosers) and 1280 (upload,
// download and local save). Empty for group 1250, an unknown index or group (traced) and a key
// without translation (there is no translation table here, so the panels keep their own titles).
std::string GetDialogTitle(int32_t group, int32_t index);
// The requester's domain as a title shows it: "local" as "localhost", cut from the left with "..."
// to fit 245 points.
std::string GetRequesterDomain(const std::string& domain);
// A title and the requester's domain in the language's order.
std::string CombineTitle(const std::string& title, const std::string& domain, const std::string& language);

// A saved file's path: the required extension (".ext", or empty) appended unless the path ends
// with it exactly; a path longer than 247 bytes is cut to its first 248.
std::string SaveResultPath(const std::string& chosen, const std::string& requiredExtension);

// The open and save panels as a player uses them.
class MacFileDialogs {
public:
    static constexpr int32_t kChooseDirectory = 0;
    static constexpr int32_t kChooseFile = 1;
    static constexpr int32_t kChooseUpload = 2;

    // What a panel shows, and its answer.
    struct Panel {
        bool save = false;
        bool canChooseFiles = true;
        bool canChooseDirectories = false;
        bool allowsMultipleSelection = false;
        std::string title;
        std::string directory;
        std::string nameFieldStringValue;
        // The entries the panel enables (the dialog manager's decision).
        std::function<bool(const std::string& path)> shouldEnable;
        // The answer: chosen paths (one for a save), empty for a cancel.
        std::vector<std::string> chosen;
    };
    // Runs a panel modally; the host fills in the choice. None: cancelled.
    static inline std::function<void(Panel& panel)> s_panelHost;

    // A save panel of its own, with this title and name: the path chosen (as the user gave it),
    // or nothing when it is cancelled or no host runs panels.
    static std::optional<std::string> RunSavePanel(const std::string& title, const std::string& suggestedName);

    explicit MacFileDialogs(std::string language = "en") : m_language(std::move(language)) {}

    bool PrepareFileChooser(int32_t kind, bool multiple, const std::string& requesterDomain,
                            const std::vector<std::string>* filters, const std::string& startDirectory);
    bool RunFileChooser();
    // The chosen paths (kinds 1 and 2 all of them, others the last one); none after a cancel.
    std::optional<std::vector<std::string>> ParseFileChooserResult(int32_t kind);
    // Prepare, run and parse in one: none when a step fails or nothing was chosen.
    std::optional<std::vector<std::string>> DoFileChooser(int32_t kind, bool multiple,
                                                          const std::string& requesterDomain,
                                                          const std::vector<std::string>* filters,
                                                          const std::string& startDirectory);

    bool PrepareSaveDialog(const std::string& requesterDomain, const std::string& defaultName,
                           const std::string& extension, bool local);
    bool RunSaveDialog();
    // The saved file's path (SaveResultPath), or empty; the save panel is made again next time.
    std::string GetSaveResult();

    const Panel& openPanel() const { return m_open; }
    const Panel& savePanel() const { return m_save; }
    bool modalPanelRunning() const { return m_modalRunning; }

private:
    bool RunPanel(Panel& panel);
    // The host runs the panel; false (traced) without one.
    static bool RunHost(Panel& panel);

    std::string m_language;
    Panel m_open;
    Panel m_save;
    std::optional<ZV_MacCocoaFileDialogManager> m_manager;
    std::optional<std::vector<std::string>> m_types;
    std::string m_requiredExtension;
    bool m_modalRunning = false;
};

// The directory chooser of script: a chooser of kind 0 from the start directory; the first chosen
// folder goes to result. The title is kept by the caller only (the panel's comes from the table).
bool ChooseDirectory(MacFileDialogs& dialogs, const std::string& startDirectory, std::string* result);
