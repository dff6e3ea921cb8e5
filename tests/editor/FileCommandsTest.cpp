// Open, Save and Save As through the file-dialog and message-box doubles, on real files.
#include "config/ServerConfigFile.h"
#include "config/WriterLock.h"
#include "tests/editor/EditorFixture.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// A label and its pattern, each closed by a bar. The tests compare it with the request unchanged,
// so the commands must pass it in this form.
const QString kFilter = QStringLiteral("Dedicated Server Config Files (*.cfg)|*.cfg|");
// A title that none of the commands sets, so a command that was to leave the title alone is caught
// if it touches it.
const QString kStartTitle = QStringLiteral("start-up title");

std::string section(const std::string& lines) {
    return "[server config file]\n" + lines;
}

} // namespace

class FileCommandsTest : public EditorTest {
protected:
    // Puts the game directory in the temporary folder, which is where the tests then expect the
    // file dialogs to start.
    void SetUp() override {
        EditorTest::SetUp();
        frame->setWindowTitle(kStartTitle);
        g_strGameDir = tmp.path().toStdString();
    }

    // The editor state the two sound changes promise to leave alone.
    struct Snapshot {
        QString title;
        std::string path, name;
        int unsaved;
        std::vector<std::string> recent;
        // Defaulted, so a member added to the snapshot is compared without further work.
        bool operator==(const Snapshot&) const = default;
    };
    // Lets one loop hold Save and Save As to the same checks; the name goes into SCOPED_TRACE to
    // tell which of them failed. The lambdas capture the fixture and must not outlive it.
    std::vector<std::pair<const char*, std::function<void()>>> saveCommands() {
        return {{"Save",
                 [this] {
                     view->OnFileSave();
                 }},
                {"Save As", [this] {
                     view->OnFileSaveAs();
                 }}};
    }
    // Copies the values, so a snapshot taken before a command stays as it was while the command
    // changes the globals.
    Snapshot snapshot() const {
        return {frame->windowTitle(), g_strConfigPath, g_strConfigName, g_bUnsaved, recent};
    }
};

TEST_F(FileCommandsTest, OpenReadsTheFileIntoAllPagesAndShowsTheActiveOne) {
    clickTab(1); // Network Parameters in front, Game Options never shown
    // An edit left in the page in front has to give way to the file's value, "op", and must not
    // survive the open.
    type(QStringLiteral("ZNO Username"), QStringLiteral("pending edit"));
    const std::string file = path("ffa.cfg");
    writeFile(file, section("GameName=Friday FFA\nMaxPlayers=12\nPPS=9\nZNOUsername=op\n"
                            "HostPort=28910\nPeer2Peer=1\nScriptName=Anarchy\n"));
    // The answer is queued ahead of the command, because the dialog is asked and answered inside
    // OnFileOpen.
    platform.fileDialog.setNextFileName(QString::fromStdString(file));

    view->OnFileOpen();

    ASSERT_EQ(platform.fileDialog.requests.size(), 1u);
    const FileDialogRequest& asked = platform.fileDialog.requests[0];
    EXPECT_TRUE(asked.openForm);
    EXPECT_EQ(asked.filter, kFilter);
    EXPECT_EQ(asked.defaultExtension, QStringLiteral("cfg"));
    EXPECT_TRUE(asked.initialFileName.isEmpty());
    EXPECT_EQ(asked.initialDirectory, tmp.path());

    // The page in front shows the values at once; opening is not an edit.
    EXPECT_EQ(edit(QStringLiteral("Packets Per Second"))->text(), QStringLiteral("9"));
    EXPECT_EQ(edit(QStringLiteral("ZNO Username"))->text(), QStringLiteral("op"));
    EXPECT_EQ(edit(QStringLiteral("Host Port"))->text(), QStringLiteral("28910"));
    EXPECT_EQ(g_bUnsaved, 0);
    EXPECT_EQ(g_strConfigPath, file);
    EXPECT_EQ(g_strConfigName, "ffa.cfg");
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Varnock Manager PYRELOK32 - [ffa.cfg]"));
    // Opening through the dialog adds nothing to the recent list, unlike a save or OpenFile.
    EXPECT_TRUE(recent.empty());
    EXPECT_TRUE(store.writes.empty());

    // These pages were not in front during the open, so their values have to come from what was
    // loaded and not from their controls.
    clickTab(0);
    EXPECT_EQ(edit(QStringLiteral("Game Name"))->text(), QStringLiteral("Friday FFA"));
    EXPECT_EQ(edit(QStringLiteral("Max Players"))->text(), QStringLiteral("12"));
    EXPECT_EQ(edit(QStringLiteral("Respawn Time"))->text(), QStringLiteral("0")); // read default
    clickTab(2);
    EXPECT_TRUE(named<QAbstractButton>(QStringLiteral("Peer 2 Peer"))->isChecked());
    EXPECT_FALSE(named<QAbstractButton>(QStringLiteral("Bright Ships"))->isChecked());
    // Filling the controls of a newly shown page must not count as an edit.
    EXPECT_EQ(g_bUnsaved, 0);
}

TEST_F(FileCommandsTest, OpenCancelledChangesNothing) {
    type(QStringLiteral("Game Name"), QStringLiteral("kept"));
    const Snapshot before = snapshot();
    // No file name is queued for the dialog, and the test relies on that acting as a cancel.
    view->OnFileOpen();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(edit(QStringLiteral("Game Name"))->text(), QStringLiteral("kept"));
}

// Told at once, naming the field; the page then keeps the user on it until the value is right.
TEST_F(FileCommandsTest, OutOfRangeValueFromAFileIsNamedAtOpenAndKeepsTheUserOnThePage) {
    const std::string file = path("big.cfg");
    // Max Players 40 is above its 2 to 16 and PPS 2 below its 3 to 20, while 999 for Respawn Time
    // is accepted. The message lists PPS first although the file has it second, so the order is
    // not the file's.
    writeFile(file, section("GameName=Big\nMaxPlayers=40\nPPS=2\nRespawnTime=999\n"));
    platform.fileDialog.setNextFileName(QString::fromStdString(file));
    view->OnFileOpen();
    EXPECT_EQ(edit(QStringLiteral("Max Players"))->text(), QStringLiteral("40"));
    ASSERT_EQ(platform.messageBox.calls.size(), 1u);
    EXPECT_EQ(platform.messageBox.calls[0].text,
              QString::fromStdString(file) +
                  QStringLiteral("\nThis file holds values that the form does not accept:\n\n"
                                 "Packets Per Second is 2. Please enter an integer between 3 and "
                                 "20.\nMax Players is 40. Please enter an integer between 2 and "
                                 "16."));
    EXPECT_EQ(platform.messageBox.calls[0].caption, QStringLiteral("Varnock Manager PYRELOK32"));
    EXPECT_EQ(platform.messageBox.calls[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(g_bUnsaved, 0);

    // Leaving the page runs its check. 40 is refused with the field's own message, and the sheet
    // stays on page 0.
    clickTab(1);
    ASSERT_EQ(platform.messageBox.calls.size(), 2u);
    EXPECT_EQ(platform.messageBox.calls[1].text,
              QStringLiteral("Please enter an integer between 2 and 16."));
    EXPECT_EQ(sheet().currentIndex(), 0);

    // 16 is the upper limit itself and is accepted, so the page can be left without a further
    // message.
    type(QStringLiteral("Max Players"), QStringLiteral("16"));
    clickTab(1);
    EXPECT_EQ(sheet().currentIndex(), 1);
    EXPECT_EQ(platform.messageBox.calls.size(), 2u);
}

TEST_F(FileCommandsTest, SaveWithoutAFileProposesTheGameNameAndCancelChangesNothing) {
    type(QStringLiteral("Game Name"), QStringLiteral("Friday FFA"));
    // Taken after the typing, so that the edit's own effect on the state is not mistaken for the
    // command's.
    const Snapshot before = snapshot();

    // With no current file, Save goes through the Save As dialog. The game name is proposed
    // without an extension; that travels separately as the default extension.
    view->OnFileSave();

    ASSERT_EQ(platform.fileDialog.requests.size(), 1u);
    const FileDialogRequest& asked = platform.fileDialog.requests[0];
    EXPECT_FALSE(asked.openForm);
    EXPECT_EQ(asked.initialFileName, QStringLiteral("Friday FFA"));
    EXPECT_EQ(asked.initialDirectory, tmp.path());
    EXPECT_EQ(asked.defaultExtension, QStringLiteral("cfg"));
    EXPECT_EQ(asked.filter, kFilter);
    EXPECT_TRUE(asked.overwritePrompt);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(store.writes.empty());
}

TEST_F(FileCommandsTest, EmptyGameNameIsRefusedBySaveAndSaveAs) {
    // Gives Save a file it could write without a dialog, so the refusal must come before the write
    // as well as before the dialog.
    g_strConfigPath = path("named.cfg");
    for (const auto& [commandName, command] : saveCommands()) {
        SCOPED_TRACE(commandName);
        platform.messageBox.calls.clear();
        const Snapshot before = snapshot();
        command();
        ASSERT_EQ(platform.messageBox.calls.size(), 1u);
        EXPECT_EQ(platform.messageBox.calls[0].text, QStringLiteral("Please Enter A Game Name"));
        EXPECT_EQ(platform.messageBox.calls[0].caption,
                  QStringLiteral("Varnock Manager PYRELOK32"));
        // The mask keeps only the icon bits, so the buttons are not pinned by this check.
        EXPECT_EQ(platform.messageBox.calls[0].style & MB_ICONMASK, MB_ICONSTOP);
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_TRUE(platform.fileDialog.requests.empty());
    EXPECT_FALSE(exists(g_strConfigPath));
}

TEST_F(FileCommandsTest, SaveAsRecordsTheStoreEntriesInOrderBeforeWritingTheFile) {
    type(QStringLiteral("Game Name"), QStringLiteral("Arena"));
    clickTab(1);
    type(QStringLiteral("ZNO Username"), QStringLiteral("Jos\u00e9"));
    type(QStringLiteral("ZNO Password"), QStringLiteral("hunter2"));
    const std::string file = path("servers/ffa.cfg");
    QDir(tmp.path()).mkdir(QStringLiteral("servers"));
    platform.fileDialog.setNextFileName(QString::fromStdString(file));
    // The hook runs at each store write and notes whether the config file was there by then. The
    // |= keeps a single early sighting, so the flag proves the order for every entry and not just
    // the last.
    bool fileExistedAtAStoreWrite = false;
    store.onWrite = [&](const std::string&) {
        fileExistedAtAStoreWrite |= exists(file);
    };

    view->OnFileSaveAs();

    EXPECT_EQ(store.writes, (std::vector<std::string>{"Settings/Last Path", "Settings/ZNOUserName",
                                                      "Settings/ZNOPassword"}));
    EXPECT_FALSE(fileExistedAtAStoreWrite);
    // The folder of the chosen file with its closing slash, not the game directory and not the
    // file itself.
    EXPECT_EQ(store.text("Last Path"), path("servers/"));
    EXPECT_EQ(store.text("ZNOUserName"), "Jos\xc3\xa9"); // UTF-8 in the store
    const auto protectedBytes = store.GetProfileBinary("Settings", "ZNOPassword");
    ASSERT_TRUE(protectedBytes.has_value());
    // The stored bytes must be what the protector double makes of the password, which shows that
    // it passed through protection on its way.
    EXPECT_EQ(*protectedBytes, FakeProtector::scramble("hunter2"));
    EXPECT_EQ(store.text("ZNOPassword"), ""); // never as text

    ASSERT_TRUE(exists(file));
    // The name typed as one text ends in two encodings: the accented letter is the two bytes C3 A9
    // in the store and the single byte E9 in this file.
    const ServerConfig written = ReadServerConfigFile(file);
    EXPECT_EQ(written.m_strGameName, "Arena");
    EXPECT_EQ(written.m_strZNOUsername, "Jos\xe9"); // Windows-1252 in the game's file
    EXPECT_EQ(written.m_strZNOPassword, "hunter2");
    EXPECT_EQ(g_strConfigPath, file);
    EXPECT_EQ(g_strConfigName, "ffa.cfg");
    EXPECT_EQ(g_bUnsaved, 0);
    EXPECT_EQ(recent, std::vector<std::string>{file});
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Varnock Manager Pyrelok32 [ffa.cfg]"));

    // A second Save As proposes no name.
    platform.fileDialog.setNextCancel();
    view->OnFileSaveAs();
    ASSERT_EQ(platform.fileDialog.requests.size(), 2u);
    EXPECT_TRUE(platform.fileDialog.requests[1].initialFileName.isEmpty());
}

TEST_F(FileCommandsTest, SaveAfterOpenWritesTheOpenedFileWithTheSavingTitle) {
    const std::string file = path("opened.cfg");
    writeFile(file, section("GameName=Old\nMaxPlayers=4\n"));
    platform.fileDialog.setNextFileName(QString::fromStdString(file));
    view->OnFileOpen();
    type(QStringLiteral("Game Name"), QStringLiteral("New"));
    EXPECT_EQ(g_bUnsaved, 1);

    view->OnFileSave();

    // The one request counted is the dialog that Open showed.
    EXPECT_EQ(platform.fileDialog.requests.size(), 1u); // no dialog for Save
    EXPECT_EQ(ReadServerConfigFile(file).m_strGameName, "New");
    // A value the user did not touch comes through the save as it was opened.
    EXPECT_EQ(ReadServerConfigFile(file).m_nMaxPlayers, 4);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Varnock Manager Pyrelok32 [opened.cfg]"));
    EXPECT_EQ(g_bUnsaved, 0);
    EXPECT_EQ(recent, std::vector<std::string>{file});
    // Save to a known file leaves the store alone; the path, user name and password entries belong
    // to Save As.
    EXPECT_TRUE(store.writes.empty());
}

// Save writes the form back to the file it opened: a value someone else has put there since,
// in a key the form left alone, is kept, and the page shows it. Save As to another file gives
// that file the whole form.
TEST_F(FileCommandsTest, SaveKeepsWhatAnotherProgramChangedMeanwhileAndShowsIt) {
    const std::string file = path("ffa.cfg");
    writeFile(file, section("GameName=Friday\nMaxPlayers=4\nHostPort=2300\n"));
    platform.fileDialog.setNextFileName(QString::fromStdString(file));
    view->OnFileOpen();
    type(QStringLiteral("Max Players"), QStringLiteral("12"));
    // pyrelok32-cli set, or an editor, on the server box.
    writeFile(file, section("GameName=Friday\nMaxPlayers=4\nHostPort=14\n"));

    // Each key is weighed by its opened, form and file values. Max Players was opened as 4, is 12
    // on the form and still 4 in the file, so 12 is written. Host Port was opened as 2300, is
    // untouched on the form and is now 14 in the file, so 14 stays. No key changed on both sides,
    // so nothing is asked.
    view->OnFileSave();

    EXPECT_TRUE(platform.messageBox.calls.empty());
    const ServerConfig saved = ReadServerConfigFile(file);
    EXPECT_EQ(saved.m_nMaxPlayers, 12);
    EXPECT_EQ(saved.m_lHostPort, 14);
    EXPECT_EQ(g_bUnsaved, 0);
    // The value taken over from the file must reach the page too, without marking the form as
    // edited; otherwise the form would go on showing 2300.
    clickTab(1);
    EXPECT_EQ(edit(QStringLiteral("Host Port"))->text(), QStringLiteral("14"));
    EXPECT_EQ(g_bUnsaved, 0);

    // The target has values of its own, and they all give way: Host Port 99 becomes the form's 14.
    // The whole record is compared with the earlier save.
    const std::string other = path("other.cfg");
    writeFile(other, section("GameName=Other\nMaxPlayers=4\nHostPort=99\n"));
    platform.fileDialog.setNextFileName(QString::fromStdString(other));
    view->OnFileSaveAs();
    EXPECT_EQ(ReadServerConfigFile(other), saved);
}

// Another save (pyrelok32-cli set, another desktop tool) holds the file for all of the lock's
// patience: nothing is written, and the editor goes on as before the command.
TEST_F(FileCommandsTest, SaveOfAFileAnotherSaveKeepsBusyIsReportedAndChangesNoState) {
    const std::string file = path("busy.cfg");
    const std::string bytes = section("GameName=Friday\nMaxPlayers=4\n");
    writeFile(file, bytes);
    platform.fileDialog.setNextFileName(QString::fromStdString(file));
    view->OnFileOpen();
    type(QStringLiteral("Max Players"), QStringLiteral("12"));
    // Kept in a named variable so that it lives through the save below. The state is asserted
    // because, without the lock really held, the save would go through and the test would show
    // nothing.
    const WriterLock held = WriterLock::Take(file);
    ASSERT_EQ(held.state(), WriterLock::State::Held);
    const Snapshot before = snapshot();

    view->OnFileSave();

    // The text is checked from both ends, since what stands between the process number and the
    // closing sentence is left open here.
    ASSERT_EQ(platform.messageBox.calls.size(), 1u);
    const MessageBoxCall& told = platform.messageBox.calls[0];
    // The lock's holder is named: this test's own process.
    EXPECT_TRUE(
        told.text.startsWith(QStringLiteral("Could not save \"%1\":\n%1 is busy: process %2 (")
                                 .arg(QString::fromStdString(file))
                                 .arg(QCoreApplication::applicationPid())))
        << told.text.toStdString();
    EXPECT_TRUE(told.text.endsWith(
        QStringLiteral(
            " holds its writer lock (on %1 itself) while it saves it. Nothing was saved.")
            .arg(QString::fromStdString(file))))
        << told.text.toStdString();
    EXPECT_EQ(told.caption, QStringLiteral("Varnock Manager PYRELOK32"));
    EXPECT_EQ(told.style & MB_ICONMASK, MB_ICONSTOP);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(g_bUnsaved, 1);
    // Compares raw bytes and not parsed values, so even a rewrite with the same contents would be
    // noticed.
    EXPECT_EQ(readFile(file), bytes);
}

TEST_F(FileCommandsTest, UnEditedBytesFromAFileAreWrittenBackExactly) {
    const std::string file = path("bytes.cfg");
    // 81 and 9D, like 8D and 90 below, have no character assigned in Windows-1252, and 80 is the
    // euro sign there. They are the bytes most easily lost when a value is turned into form text
    // and back.
    const std::string name = "Caf\xe9 \x81\x9d \x80";
    writeFile(file, section("GameName=" + name + "\nZNOUsername=\x8d\x90\n"));
    platform.fileDialog.setNextFileName(QString::fromStdString(file));
    view->OnFileOpen();
    // Going to another page and back moves the values out of the controls and in again, so the
    // bytes have to survive that trip as well as the load and the save.
    clickTab(1);
    clickTab(0);
    view->OnFileSave();
    const ServerConfig back = ReadServerConfigFile(file);
    EXPECT_EQ(back.m_strGameName, name);
    EXPECT_EQ(back.m_strZNOUsername, "\x8d\x90");
}

TEST_F(FileCommandsTest, AVeryLongFileNameAppearsWholeInTheTitle) {
    // 204 characters with the extension, which still fits the usual limit of 255 bytes for a file
    // name.
    const std::string longName = std::string(200, 'n') + ".cfg";
    type(QStringLiteral("Game Name"), QStringLiteral("Long"));
    platform.fileDialog.setNextFileName(QString::fromStdString(path(longName)));
    view->OnFileSaveAs();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Varnock Manager Pyrelok32 [") +
                                        QString::fromStdString(longName) + QStringLiteral("]"));

    // The same name goes through Open as well, because opening builds a title of a different form.
    platform.fileDialog.setNextFileName(QString::fromStdString(path(longName)));
    view->OnFileOpen();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Varnock Manager PYRELOK32 - [") +
                                        QString::fromStdString(longName) + QStringLiteral("]"));
}

TEST_F(FileCommandsTest, OpeningAMissingNameGivesTheReadDefaults) {
    type(QStringLiteral("Game Name"), QStringLiteral("unsaved edit"));
    // A name chosen in the dialog is taken even when no such file exists: the form gets the read
    // defaults and the title names the file. OpenFile refuses a missing file instead.
    platform.fileDialog.setNextFileName(QString::fromStdString(path("nothing.cfg")));
    view->OnFileOpen();
    EXPECT_EQ(edit(QStringLiteral("Game Name"))->text(), QStringLiteral("(untitled)"));
    EXPECT_EQ(edit(QStringLiteral("Max Players"))->text(), QStringLiteral("2"));
    EXPECT_EQ(g_bUnsaved, 0);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Varnock Manager PYRELOK32 - [nothing.cfg]"));
}

// A refused value on the page in front stops the command: one message, nothing else.
TEST_F(FileCommandsTest, FailedCheckStopsSaveAndSaveAs) {
    const std::string file = path("kept.cfg");
    for (const bool withFile : {false, true}) {
        for (const auto& [commandName, command] : saveCommands()) {
            SCOPED_TRACE(commandName);
            SCOPED_TRACE(withFile ? "file chosen" : "no file");
            // Covers both ways a save can go: without a path Save would ask for a name, and with
            // one it would write at once. The check has to stop it before either.
            g_strConfigPath = withFile ? file : std::string();
            type(QStringLiteral("Game Name"), QStringLiteral("Arena"));
            // One above the upper limit of 16.
            type(QStringLiteral("Max Players"), QStringLiteral("17"));
            platform.messageBox.calls.clear();
            platform.fileDialog.requests.clear();
            // An answer is ready although the dialog should not appear. A command that wrongly got
            // that far would then write the file, and the checks below would see it.
            platform.fileDialog.setNextFileName(QString::fromStdString(file));
            const Snapshot before = snapshot();

            command();

            ASSERT_EQ(platform.messageBox.calls.size(), 1u);
            EXPECT_EQ(platform.messageBox.calls[0].text,
                      QStringLiteral("Please enter an integer between 2 and 16."));
            EXPECT_TRUE(platform.fileDialog.requests.empty());
            EXPECT_FALSE(exists(file));
            EXPECT_EQ(snapshot(), before);
            EXPECT_TRUE(store.writes.empty());
            // The queued answer was never used, and is dropped so that it cannot serve a later
            // round.
            platform.fileDialog.answers.clear();
        }
    }
}

// A write that fails is reported, and the editor goes on naming the file it named before.
TEST_F(FileCommandsTest, FailedWriteIsReportedAndChangesNoState) {
    // A path that runs through a plain file cannot be created by any user. Taking away permissions
    // would not do, as root can write regardless.
    const std::string blocker = path("not-a-directory");
    writeFile(blocker, "a file where a directory should be");
    const std::string unwritable = blocker + "/x.cfg";
    type(QStringLiteral("Game Name"), QStringLiteral("Arena"));

    // Save As to a place that cannot be written.
    platform.fileDialog.setNextFileName(QString::fromStdString(unwritable));
    // The path, name, title, recent list and unsaved mark must all be as they were, so the editor
    // does not take up a file that was never written.
    const Snapshot before = snapshot();
    view->OnFileSaveAs();
    ASSERT_EQ(platform.messageBox.calls.size(), 1u);
    const MessageBoxCall& told = platform.messageBox.calls[0];
    EXPECT_EQ(told.caption, QStringLiteral("Varnock Manager PYRELOK32"));
    EXPECT_EQ(told.style & MB_ICONMASK, MB_ICONSTOP);
    EXPECT_TRUE(told.text.contains(QString::fromStdString(unwritable))) << told.text.toStdString();
    EXPECT_GT(told.text.size(), QString::fromStdString(unwritable).size() + 12); // has a reason
    EXPECT_EQ(snapshot(), before);

    // Save of a file opened from a place that has since become unwritable.
    const std::string good = path("good.cfg");
    platform.fileDialog.setNextFileName(QString::fromStdString(good));
    // A save to a good place works after the failed one, and makes this file the current one for
    // the second half.
    view->OnFileSaveAs();
    ASSERT_TRUE(exists(good));
    // Only the path is changed, so Save goes straight to the write without showing a dialog.
    g_strConfigPath = unwritable; // as if the opened file's directory had gone
    type(QStringLiteral("Game Name"), QStringLiteral("Changed"));
    platform.messageBox.calls.clear();
    const Snapshot beforeSave = snapshot();
    view->OnFileSave();
    ASSERT_EQ(platform.messageBox.calls.size(), 1u);
    EXPECT_EQ(snapshot(), beforeSave);
    // The edit is not on disk, so it must still count as unsaved.
    EXPECT_EQ(g_bUnsaved, 1);
}

TEST_F(FileCommandsTest, OpenFileFromTheCommandLineEntersTheRecentList) {
    const std::string file = path("cmdline.cfg");
    writeFile(file, section("GameName=From Command Line\n"));
    // A missing file gives false and leaves the title alone, so a wrong name on the command line
    // does not become the current file.
    EXPECT_FALSE(view->OpenFile(path("missing.cfg")));
    EXPECT_EQ(frame->windowTitle(), kStartTitle);
    EXPECT_EQ(g_bUnsaved, 1);

    ASSERT_TRUE(view->OpenFile(file));
    EXPECT_EQ(edit(QStringLiteral("Game Name"))->text(), QStringLiteral("From Command Line"));
    EXPECT_EQ(g_strConfigPath, file);
    EXPECT_EQ(g_strConfigName, "cmdline.cfg");
    EXPECT_EQ(g_bUnsaved, 0);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Varnock Manager PYRELOK32 - [cmdline.cfg]"));
    // Only the file that was opened is listed; the missing one left no entry.
    EXPECT_EQ(recent, std::vector<std::string>{file});
}

TEST_F(FileCommandsTest, GameDirectoryFallsBackToTheStoredExec) {
    store.memory.sections["Settings"]["Exec"] = std::string("/srv/varnock3");
    // SetUp has already given g_strGameDir the temporary folder. Resetting the state first makes
    // PreCreateWindow go to the stored Settings/Exec for it.
    ResetEditorState();
    ASSERT_TRUE(view->PreCreateWindow());
    EXPECT_EQ(g_strGameDir, "/srv/varnock3");
}
