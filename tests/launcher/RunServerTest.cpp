#include "launcher/RunServer.h"

#include "editor/EditorState.h"
#include "tests/support/Fakes.h"

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

const QString kCaption = QStringLiteral("Varnock Manager PYRELOK32");
const QString kQuestion = QStringLiteral(
    "Unable To Locate Varnock 3 Demo Executable\nWould You Like to Manually locate It?");
const std::vector<std::string> kArguments{"-launched", "-dedicated", "/home/op/my servers/ffa.cfg"};

class RunServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEditorState();
        g_strGameDir = "/opt/varnock3";
        g_strConfigPath = "/home/op/my servers/ffa.cfg";
        g_strConfigName = "ffa.cfg";
        g_bUnsaved = 0;
        context.services = fakes.services();
        context.winePrefix = "/nonexistent/prefix";
    }
    void TearDown() override { ResetEditorState(); }

    void expectOnlyBox(const QString& text, unsigned style) {
        ASSERT_EQ(fakes.messageBox.calls.size(), 1u);
        EXPECT_EQ(fakes.messageBox.calls[0].text, text);
        EXPECT_EQ(fakes.messageBox.calls[0].caption, kCaption);
        EXPECT_EQ(fakes.messageBox.calls[0].style, style);
    }

    FakePlatform fakes;
    RunServerContext context;
};

TEST_F(RunServerTest, RunningGameRefusesBeforeUnsavedChanges) {
    fakes.windows.existingTitles = {"Varnock 3 Demo"};
    g_bUnsaved = 1;
    RunServer(context);
    EXPECT_EQ(fakes.windows.queries, (std::vector<std::string>{"Varnock 3 Demo"}));
    expectOnlyBox(QStringLiteral("Varnock 3 Server Already Running"), MB_ICONSTOP | MB_OK);
    EXPECT_TRUE(fakes.shell.calls.empty());
    EXPECT_TRUE(fakes.quit.requests.empty());
    EXPECT_EQ(g_strGameDir, "/opt/varnock3");
}

TEST_F(RunServerTest, UnsavedChangesRefuse) {
    g_bUnsaved = 1;
    RunServer(context);
    expectOnlyBox(QStringLiteral("File Must Be Saved Prior To Starting Dedicated Server!"),
                  MB_ICONSTOP | MB_OK);
    EXPECT_TRUE(fakes.shell.calls.empty());
    EXPECT_TRUE(fakes.quit.requests.empty());
}

TEST_F(RunServerTest, StartedQuitsWithMinusOneAndShowsNothing) {
    fakes.shell.results = {33};
    RunServer(context);
    ASSERT_EQ(fakes.shell.calls.size(), 1u);
    EXPECT_EQ(fakes.shell.calls[0].file, "/opt/varnock3/Main.exe");
    EXPECT_EQ(fakes.shell.calls[0].arguments, kArguments);
    EXPECT_TRUE(fakes.messageBox.calls.empty());
    EXPECT_TRUE(fakes.fileDialog.requests.empty());
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1}));
}

TEST_F(RunServerTest, OtherFailureShowsTheNumberWithoutIconThenQuits) {
    for (const std::uintptr_t code : {0u, 5u, 8u, 11u, 31u, 32u}) {
        FakePlatform local;
        context.services = local.services();
        local.shell.results = {code};
        RunServer(context);
        SCOPED_TRACE(code);
        ASSERT_EQ(local.messageBox.calls.size(), 1u);
        EXPECT_EQ(local.messageBox.calls[0].text,
                  QStringLiteral("Pyrelok32 Encountered Error # %1").arg(code));
        EXPECT_EQ(local.messageBox.calls[0].caption, kCaption);
        EXPECT_EQ(local.messageBox.calls[0].style, MB_OK);
        EXPECT_TRUE(local.fileDialog.requests.empty());
        EXPECT_EQ(local.quit.requests, (std::vector<int>{-1}));
    }
}

TEST_F(RunServerTest, NotFoundAnsweredNoQuitsWithoutDialog) {
    for (const std::uintptr_t code : {2u, 3u}) {
        FakePlatform local;
        context.services = local.services();
        local.shell.results = {code};
        local.messageBox.setNextAnswer(IDNO);
        RunServer(context);
        SCOPED_TRACE(code);
        ASSERT_EQ(local.messageBox.calls.size(), 1u);
        EXPECT_EQ(local.messageBox.calls[0].text, kQuestion);
        EXPECT_EQ(local.messageBox.calls[0].caption, kCaption);
        EXPECT_EQ(local.messageBox.calls[0].style, MB_YESNO);
        EXPECT_TRUE(local.fileDialog.requests.empty());
        EXPECT_EQ(local.shell.calls.size(), 1u);
        EXPECT_EQ(local.quit.requests, (std::vector<int>{-1}));
    }
}

TEST_F(RunServerTest, ManualChoiceDialogAndCancel) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const std::string root = prefix.path().toStdString();
    std::filesystem::create_directories(root + "/drive_c");
    std::filesystem::create_directories(root + "/dosdevices");
    std::filesystem::create_directory_symlink("../drive_c", root + "/dosdevices/c:");

    // Drive C of the prefix when it exists, else the root.
    const struct {
        std::string winePrefix;
        QString initialDirectory;
    } cases[] = {
        {root, QString::fromStdString(root + "/dosdevices/c:")},
        {"/nonexistent/prefix", QStringLiteral("/")},
        {"", QStringLiteral("/")},
    };
    for (const auto& c : cases) {
        FakePlatform local;
        context.services = local.services();
        context.winePrefix = c.winePrefix;
        local.shell.results = {2};
        local.messageBox.setNextAnswer(IDYES);
        local.fileDialog.setNextCancel();
        RunServer(context);
        SCOPED_TRACE(c.winePrefix);
        ASSERT_EQ(local.fileDialog.requests.size(), 1u);
        const FileDialogRequest& request = local.fileDialog.requests[0];
        EXPECT_FALSE(request.openForm);
        EXPECT_EQ(request.defaultExtension, QStringLiteral("exe"));
        EXPECT_EQ(request.initialFileName, QStringLiteral("main.exe"));
        EXPECT_EQ(request.filter, QStringLiteral("Varnock 3 Executable File (main.exe)|main.exe|"));
        EXPECT_EQ(request.initialDirectory, c.initialDirectory);
        EXPECT_FALSE(request.overwritePrompt);
        EXPECT_EQ(local.shell.calls.size(), 1u);
        EXPECT_EQ(local.messageBox.calls.size(), 1u);
        EXPECT_EQ(g_strGameDir, "/opt/varnock3");
        EXPECT_EQ(local.quit.requests, (std::vector<int>{-1}));
    }
}

TEST_F(RunServerTest, RetriesFromEachChosenDirectoryUntilStarted) {
    fakes.shell.results = {2, 3, 42};
    fakes.messageBox.answers = {IDYES, IDYES};
    fakes.fileDialog.setNextFileName(QStringLiteral("/srv/apps/game/launcher.exe"));
    fakes.fileDialog.setNextFileName(QStringLiteral("/main.exe"));
    RunServer(context);

    ASSERT_EQ(fakes.shell.calls.size(), 3u);
    EXPECT_EQ(fakes.shell.calls[0].file, "/opt/varnock3/Main.exe");
    EXPECT_EQ(fakes.shell.calls[1].file, "/srv/apps/game/Main.exe");
    EXPECT_EQ(fakes.shell.calls[2].file, "/Main.exe");
    for (const ShellCall& call : fakes.shell.calls)
        EXPECT_EQ(call.arguments, kArguments);
    ASSERT_EQ(fakes.messageBox.calls.size(), 2u);
    EXPECT_EQ(fakes.messageBox.calls[0].text, kQuestion);
    EXPECT_EQ(fakes.messageBox.calls[1].text, kQuestion);
    EXPECT_EQ(fakes.fileDialog.requests.size(), 2u);
    EXPECT_EQ(g_strGameDir, "");
    // Each run past the refusals asks to quit; the quit service makes the requests one.
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(g_bUnsaved, 0);
}

TEST_F(RunServerTest, RefusalInTheRetryStillEndsTheFirstRun) {
    fakes.shell.results = {2};
    fakes.messageBox.setNextAnswer(IDYES);
    fakes.fileDialog.setNextFileName(QStringLiteral("/srv/game/Main.exe"));
    // The game came up while the user was choosing.
    fakes.messageBox.whileShown = [this] {
        fakes.windows.existingTitles = {"Varnock 3 Demo"};
    };
    RunServer(context);

    ASSERT_EQ(fakes.messageBox.calls.size(), 2u);
    EXPECT_EQ(fakes.messageBox.calls[1].text, QStringLiteral("Varnock 3 Server Already Running"));
    EXPECT_EQ(fakes.shell.calls.size(), 1u);
    EXPECT_EQ(g_strGameDir, "/srv/game");
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1}));
}

} // namespace
