#pragma once
// The recent-file list of four places and the carried "PreviewPages" value.

#include "settings/SettingsStore.h"

#include <string>
#include <vector>

class RecentFileList {
public:
    explicit RecentFileList(int places = 4);
    void Load(SettingsStore& store);       // File1.. into places 1..; missing gives empty
    void Add(const std::string& path);     // absolute, most recent first, at most once
    void Save(SettingsStore& store) const; // deletes the section, writes the non-empty places
    const std::vector<std::string>& Places() const { return m_places; }

private:
    std::vector<std::string> m_places;
};

struct StdProfileSettings {
    RecentFileList recentFiles{4};
    std::uint32_t previewPages = 0;
};

// Start-up: the recent-file list with `maxRecent` places and "PreviewPages".
StdProfileSettings LoadStdProfileSettings(SettingsStore& store, int maxRecent);
// Exit: the list, and "PreviewPages" when it is not 0.
void SaveStdProfileSettings(SettingsStore& store, const StdProfileSettings& settings);
