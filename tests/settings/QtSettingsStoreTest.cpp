/*
 * Runs the Qt-backed settings store against a real INI file below the temporary config home. Tests
 * seed the file with writeText, or start without one, then compare its raw text through readText,
 * so the on-disk spelling is checked as well as the values. A load, some additions and a save
 * stand for one run of the program. Stores often sit in an inner scope so that their destructors
 * have run before the file is examined. Qt's settings path and its cache of the file are shared by
 * the whole process, so a test that redirects the path must put it back.
 */
#include "settings/QtSettingsStore.h"

#include "settings/RecentFileList.h"
#include "tests/settings/TempHome.h"
#include "tests/support/ChildProcess.h"

#include <QSettings>
#include <QString>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path rootDir() {
    return fs::path(TempConfigHome()) / "Varnock Network";
}
fs::path storeFile() {
    return rootDir() / "Pyrelok32.conf";
}

// A file that does not exist gives an empty string, not an error, so a comparison with expected
// text also proves that the file is there.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// SetUp removes the directory, so it is created again here. The temporary stream is closed at the
// end of its statement, which puts the text on disk before a store opens the file.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class QtSettingsStoreTest : public ::testing::Test {
protected:
    // The whole directory goes, not just the one file, because a test may leave another
    // application's file beside it.
    void SetUp() override { fs::remove_all(rootDir()); }
};

TEST_F(QtSettingsStoreTest, LivesInTheXdgConfigFile) {
    QtSettingsStore store;
    ASSERT_TRUE(store.WriteProfileString("Settings", "Last Path", "/srv/"));
    // The store is still alive here, so the write itself must have reached the disk without
    // waiting for the destructor. The space in the key becomes %20, while the slashes in the value
    // stay as they are.
    EXPECT_EQ(readText(storeFile()), "[Settings]\nLast%20Path=/srv/\n");
}

TEST_F(QtSettingsStoreTest, RecentFileListRunAgainstTheRealFile) {
    // Exec is there to show that a save keeps entries it does not manage. File5 lies beyond the
    // four places loaded below and must be gone afterwards.
    writeText(storeFile(), "[Settings]\nExec=/opt/v3\nPreviewPages=3\n\n"
                           "[Recent File List]\nFile1=/srv/old.cfg\nFile5=/srv/stale.cfg\n");
    {
        QtSettingsStore store;
        StdProfileSettings settings = LoadStdProfileSettings(store, 4);
        EXPECT_EQ(settings.recentFiles.Places()[0], "/srv/old.cfg");
        EXPECT_EQ(settings.previewPages, 3u);
        // The second a.cfg must not take another place. After d.cfg the list is d, c, b, a, with
        // old.cfg pushed off the end, and e.cfg then pushes a.cfg off too.
        for (const char* path :
             {"/srv/a.cfg", "/srv/a.cfg", "/srv/b.cfg", "/srv/c.cfg", "/srv/d.cfg", "/srv/e.cfg"})
            settings.recentFiles.Add(path);
        SaveStdProfileSettings(store, settings);
    }
    EXPECT_EQ(readText(storeFile()), "[Recent%20File%20List]\n"
                                     "File1=/srv/e.cfg\n"
                                     "File2=/srv/d.cfg\n"
                                     "File3=/srv/c.cfg\n"
                                     "File4=/srv/b.cfg\n"
                                     "\n"
                                     "[Settings]\n"
                                     "Exec=/opt/v3\n"
                                     "PreviewPages=3\n");
}

TEST_F(QtSettingsStoreTest, InstanceThatExitsLastDecidesTheRecentList) {
    // Instance B starts on an empty store; instance A, a process of its own, saves two files and
    // exits; then B, which saved only one, exits: its list replaces A's entirely. (Two stores in
    // one process share Qt's cache of the file and would not show what two processes do.)
    QtSettingsStore storeB;
    // Loaded before the other process writes anything, so this list knows nothing of A's entries.
    StdProfileSettings b = LoadStdProfileSettings(storeB, 4);
    b.recentFiles.Add("/srv/x.cfg");

    const pid_t instanceA = ::fork();
    ASSERT_NE(instanceA, -1);
    // The child must leave through _exit. Returning would let it run the remaining tests and the
    // teardown that deletes the shared temporary home. As _exit runs no destructors, the save
    // alone has to bring A's list to the file.
    if (instanceA == 0) {
        QtSettingsStore storeA;
        StdProfileSettings a = LoadStdProfileSettings(storeA, 4);
        a.recentFiles.Add("/srv/y.cfg");
        a.recentFiles.Add("/srv/z.cfg");
        SaveStdProfileSettings(storeA, a);
        ::_exit(0);
    }
    // The forked child stays in the test's own process group, so only its pid may be killed on a
    // timeout, hence false. A timeout gives an empty optional, which does not equal 0.
    ASSERT_EQ(WaitBounded(instanceA, std::chrono::seconds(30), false), 0);
    ASSERT_EQ(readText(storeFile()),
              "[Recent%20File%20List]\nFile1=/srv/z.cfg\nFile2=/srv/y.cfg\n");

    // Saving one path must also remove the File2 that A left behind; a merge would keep
    // /srv/y.cfg.
    SaveStdProfileSettings(storeB, b);
    EXPECT_EQ(readText(storeFile()), "[Recent%20File%20List]\nFile1=/srv/x.cfg\n");
}

TEST_F(QtSettingsStoreTest, PreviewPagesSurvivesARunWhateverItHolds) {
    // Each text differs in length from the one before, so Qt's cache of the file cannot take
    // the new file for the old one.
    for (const char* stored : {"4294967295", "7", "2147483648"}) {
        writeText(storeFile(), std::string("[Settings]\nPreviewPages=") + stored + "\n");
        {
            QtSettingsStore store;
            // 4294967295 and 2147483648 do not fit a signed 32-bit integer, so a load and save
            // that went through a signed decimal would write them back as negative numbers.
            SaveStdProfileSettings(store, LoadStdProfileSettings(store, 4));
        }
        EXPECT_EQ(readText(storeFile()), std::string("[Settings]\nPreviewPages=") + stored + "\n");
        EXPECT_EQ(QtSettingsStore().GetProfileInt("Settings", "PreviewPages", 0),
                  static_cast<std::uint32_t>(std::stoul(stored)));
    }
}

TEST_F(QtSettingsStoreTest, FirstRunWithoutSaveCreatesNoRecentList) {
    {
        QtSettingsStore store;
        SaveStdProfileSettings(store, LoadStdProfileSettings(store, 4));
    }
    // Holds as well when the run wrote no file at all, since readText then gives an empty string.
    EXPECT_EQ(readText(storeFile()).find("Recent"), std::string::npos);
    QtSettingsStore again;
    EXPECT_EQ(again.GetProfileString("Recent File List", "File1", "none"), "none");
}

TEST_F(QtSettingsStoreTest, NumbersFromTheFileReadOnlyWhenWholeAndInRange) {
    // D has trailing letters, E is empty, F is one more than the largest 32-bit value, and Qt
    // reads G as a byte array, not as text.
    writeText(storeFile(), "[Settings]\nA=42\nB=-1\nC=4294967295\nD=12abc\nE=\nF=4294967296\n"
                           "G=@ByteArray(7)\n");
    QtSettingsStore store;
    EXPECT_EQ(store.GetProfileInt("Settings", "A", 5), 42u);
    // A negative number is accepted and wraps to unsigned, so -1 reads the same as C's 4294967295.
    EXPECT_EQ(store.GetProfileInt("Settings", "B", 5), 0xFFFFFFFFu);
    EXPECT_EQ(store.GetProfileInt("Settings", "C", 5), 0xFFFFFFFFu);
    // The default 5 differs from 12 and 7, so a partial parse of D or a conversion of G would show
    // up.
    for (const char* entry : {"D", "E", "F", "G", "Missing"})
        EXPECT_EQ(store.GetProfileInt("Settings", entry, 5), 5u) << entry;
}

TEST_F(QtSettingsStoreTest, StringEntryOfAnotherKindReadsAsMissing) {
    // Qt turns the @ByteArray form into a byte array and the unquoted comma into a string list.
    // Neither is a plain string, so both reads fall back to the default.
    writeText(storeFile(), "[Settings]\nExec=@ByteArray(/opt/v3)\nList=a, b\nPlain=/opt/v3\n");
    QtSettingsStore store;
    EXPECT_EQ(store.GetProfileString("Settings", "Exec"), "");
    EXPECT_EQ(store.GetProfileString("Settings", "List", "def"), "def");
    EXPECT_EQ(store.GetProfileString("Settings", "Plain"), "/opt/v3");
}

TEST_F(QtSettingsStoreTest, WritesKeepUtf8TextAndDeleteAsAsked) {
    QtSettingsStore store;
    // The value mixes a two-byte UTF-8 character with a comma and quotes, which have a meaning of
    // their own in the INI format and must come back unchanged.
    store.WriteProfileString("Settings", "Last Path", "/srv/Caf\xc3\xa9, \"x\"/");
    // An empty string is a stored value, unlike nullopt, which deletes. The read below therefore
    // returns it instead of "def".
    store.WriteProfileString("Settings", "ZNOUserName", "");
    store.WriteProfileString("Recent File List", "File1", "/srv/a.cfg");
    {
        QtSettingsStore fresh;
        EXPECT_EQ(fresh.GetProfileString("Settings", "Last Path"), "/srv/Caf\xc3\xa9, \"x\"/");
        EXPECT_EQ(fresh.GetProfileString("Settings", "ZNOUserName", "def"), "");
    }
    store.WriteProfileString("Settings", "Last Path", std::nullopt);
    store.WriteProfileString("Recent File List", std::nullopt, std::nullopt);
    EXPECT_EQ(readText(storeFile()), "[Settings]\nZNOUserName=\n");
}

TEST_F(QtSettingsStoreTest, UnwritableStoreReadsDefaultsAndFailsWritesQuietly) {
    // A regular file stands where a directory would be needed, so nothing can be created beneath
    // it. This holds even for root, whom permission bits would not stop.
    const fs::path blocker = fs::path(TempHome()) / "not-a-directory";
    writeText(blocker, "x");
    // setPath affects only QSettings objects created afterwards, so it has to come before the
    // store.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((blocker / "config").string()));
    {
        QtSettingsStore store;
        EXPECT_EQ(store.GetProfileString("Settings", "Exec", "def"), "def");
        StdProfileSettings settings = LoadStdProfileSettings(store, 4);
        EXPECT_TRUE(settings.recentFiles.Places()[0].empty());
        EXPECT_FALSE(store.WriteProfileString("Settings", "Last Path", "/srv/"));
        EXPECT_FALSE(store.WriteProfileInt("Settings", "PreviewPages", 2));
        EXPECT_FALSE(store.WriteProfileBinary("Settings", "ZNOPassword", {1, 2}));
        settings.recentFiles.Add("/srv/ffa.cfg");
        SaveStdProfileSettings(store, settings);
    }
    // Later tests depend on this path. The checks above are EXPECTs, which carry on after a
    // failure; an ASSERT would return early and skip the restore.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(TempConfigHome()));
    fs::remove(blocker);
}

TEST_F(QtSettingsStoreTest, UnregisterRemovesTheStoreAndTheEmptyRoot) {
    {
        // The running tool holds its own store open while the unregister runs.
        QtSettingsStore running;
        running.WriteProfileString("Settings", "Last Path", "/");
        ASSERT_TRUE(fs::exists(storeFile()));
        UnregisterSettingsStore();
        EXPECT_EQ(running.GetProfileString("Settings", "Last Path", "gone"), "gone");
    }
    // Checked after the running store is destroyed, so its destructor must not write the file
    // back.
    EXPECT_FALSE(fs::exists(storeFile()));
    EXPECT_FALSE(fs::exists(rootDir()));
}

TEST_F(QtSettingsStoreTest, UnregisterLeavesASiblingApplicationAlone) {
    // Each temporary store is destroyed at the end of its statement, so none is open when the
    // unregister runs.
    QtSettingsStore(kSettingsRoot, kProfileName).WriteProfileString("Settings", "Last Path", "/");
    QtSettingsStore(kSettingsRoot, "Sibling").WriteProfileString("Settings", "Mine", "kept");
    UnregisterSettingsStore();
    EXPECT_FALSE(fs::exists(storeFile()));
    EXPECT_EQ(QtSettingsStore(kSettingsRoot, "Sibling").GetProfileString("Settings", "Mine"),
              "kept");
    EXPECT_EQ(QtSettingsStore(kSettingsRoot, kProfileName)
                  .GetProfileString("Settings", "Last Path", "gone"),
              "gone");
}

} // namespace
