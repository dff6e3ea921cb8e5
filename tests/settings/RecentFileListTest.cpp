/*
 * Checks how a run loads, changes and saves the recent file list and the preview page count, using
 * a store held in memory. The parameterised test seeds the section, loads four places, adds the
 * paths in order, saves, and compares the whole section, so leftover entries fail as surely as
 * missing ones. The remaining tests pin down the memory store's own rules for deletion, mismatched
 * kinds and refused writes.
 */
#include "settings/RecentFileList.h"

#include "settings/MemorySettingsStore.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

using Entries = std::map<std::string, std::string>;

// A missing section and an empty one both give an empty map, which is why the test checks the
// section count when it expects none. std::get throws if an entry is not a string, and that fails
// the test too.
Entries recentSection(const MemorySettingsStore& store) {
    Entries out;
    if (auto s = store.sections.find("Recent File List"); s != store.sections.end()) {
        for (const auto& [name, value] : s->second)
            out[name] = std::get<std::string>(value);
    }
    return out;
}

// The table fills the fields by position, so their order matters. The name becomes part of the
// test's name, so it must be unique and hold only letters, digits or underscores.
struct RecentCase {
    const char* name;
    Entries stored;                  // "Recent File List" before the run
    std::vector<std::string> added;  // paths added during the run
    std::optional<Entries> expected; // the section after exit; null: not there at all
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RecentCase& c, std::ostream* os) {
    *os << c.name;
}

class RecentFileListCases : public ::testing::TestWithParam<RecentCase> {};

TEST_P(RecentFileListCases, RunWritesTheListBackAsExpected) {
    const RecentCase& c = GetParam();
    MemorySettingsStore store;
    // With nothing stored the loop body never runs, so the section is not created by accident and
    // the first-run case starts from a truly empty store.
    for (const auto& [name, value] : c.stored)
        store.sections["Recent File List"][name] = value;

    StdProfileSettings settings = LoadStdProfileSettings(store, 4);
    // Oldest first: the path added last ends up as File1.
    for (const std::string& path : c.added)
        settings.recentFiles.Add(path);
    SaveStdProfileSettings(store, settings);

    if (!c.expected) {
        EXPECT_EQ(store.sections.count("Recent File List"), 0u);
    } else {
        EXPECT_EQ(recentSection(store), *c.expected);
    }
}

// The relative-path case expects its result below this directory, so the working directory must
// not change between start-up and that test.
const std::string cwd = std::filesystem::current_path().string();

// A re-added path leaves its old place and only the places before it move down: /c from third
// place turns a, b, c, d into c, a, b, d. Gaps are kept as places: a, empty, c, empty plus /n
// becomes n, a, empty, c, so File3 is not written and /c becomes File4. File7 lies beyond the four
// places and disappears on save even when nothing is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentFileListCases,
    ::testing::Values(
        RecentCase{"FirstRunNothingSaved", {}, {}, std::nullopt},
        RecentCase{"SameFileTwice",
                   {},
                   {"/srv/ffa.cfg", "/srv/ffa.cfg"},
                   Entries{{"File1", "/srv/ffa.cfg"}}},
        RecentCase{"FiveFiles",
                   {},
                   {"/s/1.cfg", "/s/2.cfg", "/s/3.cfg", "/s/4.cfg", "/s/5.cfg"},
                   Entries{{"File1", "/s/5.cfg"},
                           {"File2", "/s/4.cfg"},
                           {"File3", "/s/3.cfg"},
                           {"File4", "/s/2.cfg"}}},
        RecentCase{"ReAddedFromThirdPlaceMovesToFront",
                   {{"File1", "/a"}, {"File2", "/b"}, {"File3", "/c"}, {"File4", "/d"}},
                   {"/c"},
                   Entries{{"File1", "/c"}, {"File2", "/a"}, {"File3", "/b"}, {"File4", "/d"}}},
        RecentCase{"ReAddedFromLastPlaceStaysOnce",
                   {{"File1", "/a"}, {"File2", "/b"}, {"File3", "/c"}, {"File4", "/d"}},
                   {"/d"},
                   Entries{{"File1", "/d"}, {"File2", "/a"}, {"File3", "/b"}, {"File4", "/c"}}},
        RecentCase{"CommandLineRelativePathMadeAbsolute",
                   {},
                   {"servers/../ffa.cfg"},
                   Entries{{"File1", cwd + "/ffa.cfg"}}},
        RecentCase{"PathsDifferingInCaseAreTwoFiles",
                   {},
                   {"/srv/FFA.cfg", "/srv/ffa.cfg"},
                   Entries{{"File1", "/srv/ffa.cfg"}, {"File2", "/srv/FFA.cfg"}}},
        RecentCase{"LoadedListKeptAndStaleEntriesDropped",
                   {{"File1", "/a"}, {"File3", "/c"}, {"File7", "/stale"}},
                   {},
                   Entries{{"File1", "/a"}, {"File3", "/c"}}},
        RecentCase{"EmptyPlaceMovesDownWithTheList",
                   {{"File1", "/a"}, {"File3", "/c"}},
                   {"/n"},
                   Entries{{"File1", "/n"}, {"File2", "/a"}, {"File4", "/c"}}}),
    [](const ::testing::TestParamInfo<RecentCase>& info) { return std::string(info.param.name); });

TEST(StdProfileSettings, PreviewPagesCarriedThroughButNeverCreated) {
    MemorySettingsStore kept;
    kept.sections["Settings"]["PreviewPages"] = std::int32_t{3};
    SaveStdProfileSettings(kept, LoadStdProfileSettings(kept, 4));
    // The default 99 shows that the 3 came from the store and not from a fallback.
    EXPECT_EQ(kept.GetProfileInt("Settings", "PreviewPages", 99), 3u);

    // The loaded settings must remember that the entry was absent; writing a default back would
    // create the section.
    MemorySettingsStore missing;
    SaveStdProfileSettings(missing, LoadStdProfileSettings(missing, 4));
    EXPECT_TRUE(missing.sections.empty());
}

TEST(MemorySettingsStore, NullEntryDeletesSectionNullValueDeletesEntry) {
    MemorySettingsStore store;
    store.WriteProfileString("Settings", "Last Path", "/srv/");
    store.WriteProfileString("Settings", "ZNOUserName", "");
    EXPECT_EQ(store.GetProfileString("Settings", "ZNOUserName", "default"), "");

    store.WriteProfileString("Settings", "Last Path", std::nullopt);
    EXPECT_EQ(store.GetProfileString("Settings", "Last Path", "gone"), "gone");
    // The section stays because ZNOUserName, though empty, is still an entry in it.
    EXPECT_EQ(store.sections.count("Settings"), 1u);

    store.WriteProfileString("Settings", std::nullopt, std::nullopt);
    EXPECT_EQ(store.sections.count("Settings"), 0u);
}

TEST(MemorySettingsStore, ValueOfAnotherKindReadsAsMissing) {
    MemorySettingsStore store;
    // The kinds are deliberately swapped: a number where a string is read and a string where a
    // number is read. The text "3" is not converted, so the default 7 comes back.
    store.WriteProfileInt("Settings", "Exec", 42);
    store.WriteProfileString("Settings", "PreviewPages", "3");
    EXPECT_EQ(store.GetProfileString("Settings", "Exec"), "");
    EXPECT_EQ(store.GetProfileInt("Settings", "PreviewPages", 7), 7u);
}

TEST(MemorySettingsStore, UnwritableStoreFailsWritesAndKeepsReadingDefaults) {
    MemorySettingsStore store;
    store.writable = false;
    EXPECT_FALSE(store.WriteProfileString("Settings", "Last Path", "/srv/"));
    EXPECT_FALSE(store.WriteProfileInt("Settings", "PreviewPages", 2));
    EXPECT_EQ(store.GetProfileString("Settings", "Last Path", "def"), "def");
    StdProfileSettings settings = LoadStdProfileSettings(store, 4);
    settings.recentFiles.Add("/srv/ffa.cfg");
    SaveStdProfileSettings(store, settings); // goes on silently
    // A refused write must not leave even an empty section behind.
    EXPECT_TRUE(store.sections.empty());
}

} // namespace
