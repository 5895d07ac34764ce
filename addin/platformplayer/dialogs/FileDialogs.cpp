#include "platformplayer/dialogs/FileDialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>

#include "appkit/NSGraphicsContext.h"
#include "core/PathEllipsis.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr size_t kMaxPiece = 255;
constexpr size_t kMaxSavePath = 247;
constexpr size_t kCutSavePath = 248;
// The domain's room in a title: 245 points (the ellipsis keeps 5 in hand).
constexpr int kDomainWidthLimit = 250;
constexpr int32_t kChooserGroup = 1270;
constexpr int32_t kTransferGroup = 1280;
constexpr int32_t kNoTitleGroup = 1250;
constexpr int32_t kLocalSaveTitle = 4;
constexpr int32_t kDownloadSaveTitle = 3;
constexpr size_t kMacTypeLength = 4;

// The last path component's extension: after its last ".", unless that dot leads the name.
std::string PathExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::vector<std::string> Pieces(const std::string& entry) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = entry.find(';', start);
        std::string piece = entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.size() > kMaxPiece) piece.resize(kMaxPiece);
        pieces.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return pieces;
}

// The filters' entries at positions first, first + 3, ...: from a non-empty first one up to the
// first empty one.
template <class Add>
void EachGroup(const std::vector<std::string>& filters, size_t first, Add add) {
    for (size_t at = first; at < filters.size() && !filters[at].empty(); at += 3)
        for (const std::string& piece : Pieces(filters[at])) add(piece);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A folder the file system shows as one document.
bool IsPackage(const std::string& path) {
    const std::string extension = PathExtension(path);
    return SameIgnoringCase(extension, "app") || SameIgnoringCase(extension, "bundle");
}

class DomainMeasurer final : public TextWidthMeasurer {
public:
    int Width(const char* utf8) override { return static_cast<int>(NSGraphicsContext::textWidth(utf8, NSFontSpec{})); }
};

// The translation of a key of the table; none here.
std::string Translated(const std::string& key) { return key; }

}  // namespace

void FileTypeParser::AddExtension(std::optional<std::vector<std::string>>* out,
                                  const std::vector<std::string>* filters) {
    if (filters == nullptr) return;
    std::optional<std::vector<std::string>> list;
    // Mac type codes by their names, which never equal an extension.
    EachGroup(*filters, 2, [&](const std::string& piece) {
        if (!list) list.emplace();
        list->push_back("'" + piece.substr(0, kMacTypeLength) + "'");
    });
    EachGroup(*filters, 1, [&](const std::string& piece) {
        if (!list) list.emplace();
        list->push_back(PathExtension(piece));
    });
    if (list) *out = std::move(list);
}

void ZV_MacCocoaFileDialogManager::setTypesToEnable(const std::vector<std::string>* types) {
    if (types == nullptr) return;
    for (const std::string& type : *types)
        if (type == "*") return;
    std::vector<std::string> enabled;
    for (std::string type : *types) {
        std::erase(type, '*');
        if (type.empty()) continue;
        const std::string extension = PathExtension(type);
        enabled.push_back(extension.empty() ? type : extension);
    }
    if (enabled.empty()) return;
    if (mTypeArray) PlayerTrace("Assert failed: products/player/osx/dialogs/FileDialogs.cpp(%d)\n", __LINE__);
    mTypeArray = std::move(enabled);
}

bool ZV_MacCocoaFileDialogManager::panelShouldEnableURL(const std::string& path) const {
    if (!mTypeArray) return true;
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    struct stat info {};
    if (resolved == nullptr || stat(resolved.get(), &info) != 0) return false;
    const std::string target = resolved.get();
    if (S_ISDIR(info.st_mode) && !IsPackage(target)) return true;
    const std::string extension = PathExtension(target);
    for (const std::string& type : *mTypeArray)
        if (SameIgnoringCase(extension, type)) return true;
    return false;
}

std::string GetDialogTitle(int32_t group, int32_t index) {
    static const std::map<int32_t, std::string> kChoosers = {
        {1, "IDS_FILE_CHOOSER_TITLE"}, {2, "IDS_DIR_CHOOSER_TITLE"}, {3, "IDS_CHOOSER_SELECT_BUTTON"}};
    static const std::map<int32_t, std::string> kTransfers = {{1, "IDS_FILE_UPLOAD_CHOOSER"},
                                                              {2, "IDS_FILE_UPLOAD_CHOOSER_MULTI_SELECT"},
                                                              {3, "IDS_FILE_DOWNLOAD_SAVE"},
                                                              {4, "IDS_FILE_LOCAL_SAVE"}};
    if (group == kNoTitleGroup) return {};
    const std::map<int32_t, std::string>* keys = group == kChooserGroup    ? &kChoosers
                                                 : group == kTransferGroup ? &kTransfers
                                                                           : nullptr;
    const auto found = keys != nullptr ? keys->find(index) : std::map<int32_t, std::string>::const_iterator{};
    if (keys == nullptr || found == keys->end()) {
        PlayerTrace("Assert failed: products/player/osx/dialogs/FileDialogs.cpp(%d)\n", __LINE__);
        return {};
    }
    const std::string text = Translated(found->second);
    // A translation counts only when it differs from its key.
    return text != found->second ? text : std::string();
}

std::string GetRequesterDomain(const std::string& domain) {
    const std::string shown = domain == "local" ? "localhost" : domain;
    DomainMeasurer measurer;
    char* fitted = PathEllipsis(measurer, shown.c_str(), '.', kDomainWidthLimit, kEllipsisKeepEnd);
    if (fitted == nullptr) return shown;
    std::string result = fitted;
    zvm::systemFree(fitted);
    return result;
}

std::string CombineTitle(const std::string& title, const std::string& domain, const std::string& language) {
    if (language == "ja") return domain + " " + title;
    if (language == "ko") return domain + title;
    return title + domain;
}

std::string SaveResultPath(const std::string& chosen, const std::string& requiredExtension) {
    std::string path = chosen;
    if (path.empty()) return path;
    const bool ends =
        path.size() >= requiredExtension.size() &&
        path.compare(path.size() - requiredExtension.size(), requiredExtension.size(), requiredExtension) == 0;
    if (!requiredExtension.empty() && !ends) {
        path += requiredExtension;
        if (path.size() > kMaxSavePath) path.resize(kCutSavePath);
    }
    return path;
}

bool MacFileDialogs::PrepareFileChooser(int32_t kind, bool multiple, const std::string& requesterDomain,
                                        const std::vector<std::string>* filters, const std::string& startDirectory) {
    const bool files = kind == kChooseFile || kind == kChooseUpload;
    m_open.canChooseFiles = files;
    m_open.canChooseDirectories = !files;
    m_types.reset();
    if (files && filters != nullptr) FileTypeParser::AddExtension(&m_types, filters);
    m_open.allowsMultipleSelection = multiple;
    const std::string title = kind > kChooseFile ? CombineTitle(GetDialogTitle(kTransferGroup, multiple ? 2 : 1),
                                                                GetRequesterDomain(requesterDomain), m_language)
                                                 : GetDialogTitle(kChooserGroup, kind == kChooseFile ? 1 : 2);
    if (!title.empty()) m_open.title = title;
    struct stat info {};
    if (!startDirectory.empty() && stat(startDirectory.c_str(), &info) == 0) m_open.directory = startDirectory;
    m_manager.emplace();
    return true;
}

bool MacFileDialogs::RunHost(Panel& panel) {
    panel.chosen.clear();
    if (s_panelHost)
        s_panelHost(panel);
    else
        PlayerTrace("file panel \"%s\" not shown: cancelled\n", panel.title.c_str());
    return !panel.chosen.empty();
}

bool MacFileDialogs::RunPanel(Panel& panel) {
    m_modalRunning = true;
    const bool chosen = RunHost(panel);
    m_modalRunning = false;
    return chosen;
}

std::optional<std::string> MacFileDialogs::RunSavePanel(const std::string& title, const std::string& suggestedName) {
    Panel panel;
    panel.save = true;
    panel.title = title;
    panel.nameFieldStringValue = suggestedName;
    if (!RunHost(panel) || panel.chosen.front().empty()) return std::nullopt;
    return panel.chosen.front();
}

bool MacFileDialogs::RunFileChooser() {
    if (!m_manager) return false;
    m_manager->setTypesToEnable(m_types ? &*m_types : nullptr);
    const ZV_MacCocoaFileDialogManager* manager = &*m_manager;
    m_open.shouldEnable = [manager](const std::string& path) { return manager->panelShouldEnableURL(path); };
    // Only enabled entries can be chosen.
    const bool chosen = RunPanel(m_open);
    std::erase_if(m_open.chosen, [manager](const std::string& path) { return !manager->panelShouldEnableURL(path); });
    m_manager->didUserClickOK = chosen && !m_open.chosen.empty();
    if (!m_manager->didUserClickOK) m_types.reset();
    return m_manager->didUserClickOK;
}

std::optional<std::vector<std::string>> MacFileDialogs::ParseFileChooserResult(int32_t kind) {
    m_types.reset();
    if (m_open.chosen.empty()) return std::nullopt;
    if (kind == kChooseFile || kind == kChooseUpload) return m_open.chosen;
    return std::vector<std::string>{m_open.chosen.back()};
}

std::optional<std::vector<std::string>> MacFileDialogs::DoFileChooser(int32_t kind, bool multiple,
                                                                      const std::string& requesterDomain,
                                                                      const std::vector<std::string>* filters,
                                                                      const std::string& startDirectory) {
    // Only the upload chooser takes several files.
    if (!PrepareFileChooser(kind, multiple && kind == kChooseUpload, requesterDomain, filters, startDirectory) ||
        !RunFileChooser())
        return std::nullopt;
    return ParseFileChooserResult(kind);
}

bool MacFileDialogs::PrepareSaveDialog(const std::string& requesterDomain, const std::string& defaultName,
                                       const std::string& extension, bool local) {
    m_requiredExtension = extension.empty() ? std::string() : "." + extension;
    m_save = Panel{};
    m_save.save = true;
    m_save.title = CombineTitle(GetDialogTitle(kTransferGroup, local ? kLocalSaveTitle : kDownloadSaveTitle),
                                GetRequesterDomain(requesterDomain), m_language);
    m_save.nameFieldStringValue = defaultName;
    return true;
}

bool MacFileDialogs::RunSaveDialog() { return RunPanel(m_save); }

std::string MacFileDialogs::GetSaveResult() {
    const std::string chosen = m_save.chosen.empty() ? std::string() : m_save.chosen.front();
    m_save = Panel{};
    return SaveResultPath(chosen, m_requiredExtension);
}

bool ChooseDirectory(MacFileDialogs& dialogs, const std::string& startDirectory, std::string* result) {
    if (!dialogs.PrepareFileChooser(MacFileDialogs::kChooseDirectory, false, "", nullptr, startDirectory) ||
        !dialogs.RunFileChooser())
        return false;
    const std::vector<std::string>& chosen = dialogs.openPanel().chosen;
    if (chosen.empty()) return false;
    *result = chosen.front();
    return true;
}
