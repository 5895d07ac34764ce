#pragma once
// The panels' host of tests: the stage it reports, what it was asked to show, and the user's
// decision for each kind of question, given by the test and answered as soon as the panel shows.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/privacyui/SettingsPanels.h"

class SettingsStore;

class ScriptedPanelHost : public PrivacyPanelHost {
public:
    // One decision: the answer, and for storage the domain's new limit in kilobytes, which the
    // panel writes before it answers.
    struct Decision {
        PanelAnswer answer = PanelAnswer::Text("ok");
        bool writesLimit = false;
        double klimit = 0;
    };

    explicit ScriptedPanelHost(SettingsStore* store) : m_store(store) {}
    // The panels this host answers; set before the first Pump.
    void SetPanels(SettingsPanels* panels) { m_panels = panels; }
    // Kinds without a decision stay on screen until the test answers.
    void Decide(int32_t kind, Decision decision) { m_decisions[kind] = std::move(decision); }

    PanelStage stage;
    std::vector<PanelInput> shown;
    std::vector<std::string> opened;
    std::vector<int32_t> overlays;
    int32_t removedPanels = 0;
    int32_t removedOverlays = 0;
    std::function<int64_t(const std::string&)> diskUsage;

    PanelStage Stage() override { return stage; }
    void ShowPanel(const PanelInput& input) override;
    void RemovePanel() override { ++removedPanels; }
    void ShowOverlay(int32_t variant) override { overlays.push_back(variant); }
    void RemoveOverlay() override { ++removedOverlays; }
    void OpenPage(const std::string& url) override { opened.push_back(url); }
    int64_t DiskUsage(const std::string& domain) override { return diskUsage ? diskUsage(domain) : 0; }

private:
    SettingsStore* m_store;
    SettingsPanels* m_panels = nullptr;
    std::map<int32_t, Decision> m_decisions;
};
