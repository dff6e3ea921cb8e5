/*
 * Keeps a fixed number of recent paths, newest first, with an empty string marking a free place.
 * Load fills the places from the store, Add reorders them in memory only, and Save replaces the
 * stored section. The two profile functions wrap this for start-up and exit and carry one extra
 * number along.
 */
#include "settings/RecentFileList.h"

#include "config/AsciiCase.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

std::string entryName(std::size_t place) {
    return "File" + std::to_string(place + 1);
}

// Resolves against the current directory and folds "." and ".." by text alone, so the file need
// not exist. On failure the path is kept as given.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    return absolute.lexically_normal().string();
}

bool samePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
    return EqualsIgnoringAsciiCase(a, b);
#else
    // File names are case-sensitive here: two spellings are two files.
    return a == b;
#endif
}

} // namespace

// A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
RecentFileList::RecentFileList(int places)
    : m_places(static_cast<std::size_t>(std::max(places, 0))) {}

void RecentFileList::Load(SettingsStore& store) {
    for (std::size_t place = 0; place < m_places.size(); ++place)
        m_places[place] =
            store.GetProfileString(kRecentFileSection, entryName(place), std::string());
}

void RecentFileList::Add(const std::string& path) {
    if (m_places.empty() || path.empty())
        return;
    const std::string full = absolutePath(path);
    // Only places 1 to n-1 are searched: a match in the last place drops out the same way.
    std::size_t last = m_places.size() - 1;
    for (std::size_t place = 0; place + 1 < m_places.size(); ++place) {
        if (samePath(m_places[place], full)) {
            last = place;
            break;
        }
    }
    // Runs downwards so each place is copied before it is overwritten. With A, B, C, D, adding C
    // gives C, A, B, D; adding E gives E, A, B, C.
    for (std::size_t place = last; place > 0; --place)
        m_places[place] = m_places[place - 1];
    m_places[0] = full;
}

void RecentFileList::Save(SettingsStore& store) const {
    // Clearing the section first removes stored entries whose places are now empty or beyond the
    // current count.
    store.WriteProfileString(kRecentFileSection, std::nullopt, std::nullopt);
    for (std::size_t place = 0; place < m_places.size(); ++place) {
        if (!m_places[place].empty())
            store.WriteProfileString(kRecentFileSection, entryName(place), m_places[place]);
    }
}

StdProfileSettings LoadStdProfileSettings(SettingsStore& store, int maxRecent) {
    StdProfileSettings settings;
    settings.recentFiles = RecentFileList(maxRecent);
    settings.recentFiles.Load(store);
    settings.previewPages = store.GetProfileInt(kSettingsSection, kPreviewPagesEntry, 0);
    return settings;
}

void SaveStdProfileSettings(SettingsStore& store, const StdProfileSettings& settings) {
    settings.recentFiles.Save(store);
    // Zero is also what a missing entry loads as, so an absent entry is not created; one already
    // stored stays as it is.
    if (settings.previewPages != 0)
        store.WriteProfileInt(kSettingsSection, kPreviewPagesEntry,
                              static_cast<std::int32_t>(settings.previewPages));
}
