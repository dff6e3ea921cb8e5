// The real tool under an X server with a window manager, driven with xdotool: fill in the form,
// save through the Save As dialog, run the server, and look at what reached the disk.
#include "tests/support/GameLocks.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtPrivateMachine.h"
#include "tests/support/XdoTool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#ifndef PYRELOK32_BINARY
#error "PYRELOK32_BINARY must name the tool's executable"
#endif

namespace {

using xdo::activate;
using xdo::key;
using xdo::kWaitMs;
using xdo::typeText;
using xdo::waitForWindow;

// Looks before it sleeps, so a file that is already there costs no wait, and gives up once kWaitMs
// has been slept away in steps of 100 ms. True means only that the name exists, not that its
// writer has finished with it.
bool waitForFile(const QString& path) {
    for (int waited = 0; waited < kWaitMs; waited += 100) {
        if (QFile::exists(path))
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

TEST(EndToEnd, FillSaveAndRun) {
    // A missing display normally skips the test. With PYRELOK32_REQUIRE_X set to anything but an
    // empty value it fails instead, so a machine that is meant to have an X server cannot pass by
    // skipping.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (!qEnvironmentVariableIsEmpty("PYRELOK32_REQUIRE_X"))
            FAIL() << "no X server";
        GTEST_SKIP() << "needs an X server with a window manager";
    }
    // Declared first and so destroyed last: the tool is stopped and the game's locks are removed
    // while the folder still exists.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Run leaves the lock file of the game it started in the account's lock folder.
    struct LockFiles {
        std::string dir;
        // A destructor, so that the locks go even when a failed ASSERT returns early from the
        // test.
        ~LockFiles() { RemoveGameLocksOf(dir); }
    } lockFiles{home.path().toStdString()};
    const QString gameDir = home.filePath(QStringLiteral("game"));
    ASSERT_TRUE(QDir().mkpath(gameDir));
    const QString argsFile = home.filePath(QStringLiteral("main-exe-arguments"));
    {
        QFile script(gameDir + QStringLiteral("/Main.exe"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes each argument on a line of its own, which keeps their order and number
        // visible to the comparison at the end.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                     argsFile.toUtf8() + "\"\n");
        script.close();
        // The tool starts Main.exe as a program, so the script needs the execute bit.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString configDir = home.filePath(QStringLiteral(".config"));
    const QString storeFile = configDir + QStringLiteral("/Varnock Network/Pyrelok32.conf");
    {
        // The inner scope matters: QSettings writes pending values when it is destroyed, so the
        // file is on disk before the tool starts and reads its game folder from it.
        QSettings store(storeFile, QSettings::IniFormat);
        store.setValue(QStringLiteral("Settings/Exec"), gameDir);
    }

    // The tool on a machine of its own: the game is the script above, no Wine anywhere.
    PrivateMachine machine = PrivateMachineUnder(home.path().toStdString());
    machine.configHome = configDir.toStdString();
    machine.winePrefix = home.filePath(QStringLiteral("no-wine")).toStdString();
    machine.create();
    QProcess tool;
    // DISPLAY is handed over by name, so that the tool opens its windows on the same X server that
    // xdotool drives.
    tool.setProcessEnvironment(ProcessEnvironment(
        machine.environment({"DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString()})));
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral(PYRELOK32_BINARY), {});
    ASSERT_TRUE(tool.waitForStarted(kWaitMs));
    // Stops the tool when a failed ASSERT leaves the test early. It is declared after the process
    // it refers to, so it runs before that QProcess is destroyed; after a normal run the tool has
    // already exited and nothing is done.
    struct Killer {
        QProcess& p;
        ~Killer() {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(kWaitMs);
            }
        }
    } killer{tool};

    const QString main = waitForWindow(QStringLiteral("Varnock Manager PYRELOK32 - [Untitled]"));
    ASSERT_FALSE(main.isEmpty()) << "the main window never appeared";
    activate(main);

    // The keyboard starts in Game Name; Max Players is three tab stops further.
    typeText(QStringLiteral("Arena"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Tab"));
    // Selects what the field already holds, so that the 12 replaces it instead of being added to
    // it.
    key(QStringLiteral("ctrl+a"));
    typeText(QStringLiteral("12"));

    key(QStringLiteral("ctrl+s"));
    const QString dialog = waitForWindow(QStringLiteral("Save As"));
    ASSERT_FALSE(dialog.isEmpty()) << "Ctrl+S did not open the Save As dialog";
    activate(dialog);
    // The dialog opens with a proposed name, the game name; it is selected here so that the typed
    // one takes its place.
    key(QStringLiteral("ctrl+a"));
    typeText(QStringLiteral("ffa"));
    key(QStringLiteral("Return"));

    // Only "ffa" was typed: the folder comes from Settings/Exec in the store and the extension
    // from the dialog's default.
    const QString cfg = gameDir + QStringLiteral("/ffa.cfg");
    ASSERT_TRUE(waitForFile(cfg));
    // This title differs from the one an opened file gets, in its capitals and its missing dash,
    // so finding it shows that the save got past writing the file.
    const QString saved = waitForWindow(QStringLiteral("Varnock Manager Pyrelok32 [ffa.cfg]"));
    ASSERT_FALSE(saved.isEmpty()) << "the saving title never appeared";
    {
        QSettings file(cfg, QSettings::IniFormat);
        file.beginGroup(QStringLiteral("server config file"));
        // The whole form is written, not just the two fields typed into; PPS was never touched and
        // carries the form's starting value.
        EXPECT_EQ(file.childKeys().size(), 19);
        EXPECT_EQ(file.value(QStringLiteral("GameName")).toString(), QStringLiteral("Arena"));
        EXPECT_EQ(file.value(QStringLiteral("MaxPlayers")).toString(), QStringLiteral("12"));
        EXPECT_EQ(file.value(QStringLiteral("PPS")).toString(), QStringLiteral("5"));
    }

    activate(saved);
    key(QStringLiteral("ctrl+r"));
    // Ctrl+R both starts the game and ends the tool. The code expected is 255, not 0, so the exit
    // status is what tells this ending from a crash.
    ASSERT_TRUE(tool.waitForFinished(kWaitMs));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 255);

    ASSERT_TRUE(waitForFile(argsFile));
    QThread::msleep(300); // the script may still be writing
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // Compares the whole output, so an extra, missing or reordered argument fails. The config file
    // is passed by its full path as the last of three.
    EXPECT_EQ(QString::fromUtf8(args.readAll()),
              QStringLiteral("-launched\n-dedicated\n") + cfg + QLatin1Char('\n'));

    QSettings store(storeFile, QSettings::IniFormat);
    EXPECT_EQ(store.value(QStringLiteral("Settings/Last Path")).toString(),
              gameDir + QLatin1Char('/'));
    // No password was typed, yet the entry has to be there.
    const QVariant password = store.value(QStringLiteral("Settings/ZNOPassword"));
    EXPECT_TRUE(password.isValid());
    EXPECT_EQ(password.typeId(), QMetaType::QByteArray); // protected bytes, not text
    EXPECT_EQ(store.value(QStringLiteral("Recent File List/File1")).toString(), cfg);
}
