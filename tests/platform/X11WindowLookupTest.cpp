/*
 * Runs X11WindowLookupService against real X servers and checks that a title is found exactly as
 * long as its window exists. The windows come from separate xmessage processes or from
 * X11TestWindow in this process, and one test starts its own Xvfb so that openbox can be added and
 * killed at a chosen moment. Since other programs map and lose their windows in their own time,
 * the tests first wait with eventually() and only then make single lookups whose answer must
 * already be settled.
 */
#include "platform/RealPlatform.h"
#include "tests/platform/X11TestWindow.h"
#include "tests/support/QtPrivateMachine.h"
#include "tests/support/RequireDisplay.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Polls until the lookup gives `expected`, for at most five seconds.
bool eventually(X11WindowLookupService& lookup, const std::string& title, bool expected) {
    // A single lookup right after a start or a kill could come too early, so up to 100 are made,
    // 50 ms apart.
    for (int i = 0; i < 100; ++i) {
        if (lookup.FindWindowByTitle(title) == expected)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// A separate program showing one window with that title (xmessage sets WM_NAME only).
class ForeignWindow {
public:
    explicit ForeignWindow(const QString& title, const QString& display = {}) {
        // An empty display name means the display this test process uses; a name sends the program
        // to another server.
        m_process.setProcessEnvironment(XProgramEnvironment(
            display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display, m_home.path()));
        m_process.start(HostProgram(QStringLiteral("xmessage")),
                        {QStringLiteral("-title"), title, QStringLiteral("pyrelok32 test")});
        // Started does not mean that the window is mapped yet, so callers still have to poll for
        // the title.
        m_process.waitForStarted(5000);
    }
    ~ForeignWindow() { close(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    void close() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The X server destroys a client's windows when its connection closes, so killing the
        // process also removes the window.
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    // Declared before the process, so that the directory is removed only after the process object
    // is gone.
    QTemporaryDir m_home;
    QProcess m_process;
};

// An X server of this test alone, to which a window manager can come and go.
class PrivateXServer {
public:
    PrivateXServer() {
        // Tries displays :170 to :229 and passes over a number whose socket or lock file exists,
        // even if its server has since died.
        for (int number = 170; number < 230; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            m_name = QStringLiteral(":%1").arg(number);
            m_server.setProcessEnvironment(XProgramEnvironment(QString(), m_home.path()));
            // With -noreset the server does not reset when its last client leaves, as happens
            // after a canConnectTo probe.
            m_server.start(HostProgram(QStringLiteral("Xvfb")),
                           {m_name, QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-noreset")});
            for (int i = 0; i < 100 && m_server.state() != QProcess::NotRunning; ++i) {
                if (canConnectTo(m_name.toStdString()))
                    return;
                QThread::msleep(50);
            }
            // One QProcess runs one program at a time, so a server that never answered must end
            // before the next number is tried.
            m_server.kill();
            m_server.waitForFinished(5000);
        }
        // An empty name tells the test that no server came up.
        m_name.clear();
    }
    ~PrivateXServer() {
        // The manager is a client of the server, so it goes first.
        stopManager();
        if (m_server.state() != QProcess::NotRunning) {
            // A polite end lets Xvfb remove its socket and lock file; left behind, they would make
            // the constructor skip this number next time. Killing is the fallback after five
            // seconds.
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
    }
    const QString& name() const { return m_name; }
    std::string displayName() const { return m_name.toStdString(); }

    void startManager() {
        m_manager.setProcessEnvironment(XProgramEnvironment(m_name, m_home.path()));
        m_manager.start(HostProgram(QStringLiteral("openbox")), {});
        m_manager.waitForStarted(5000);
    }
    void stopManager() {
        if (m_manager.state() == QProcess::NotRunning)
            return;
        m_manager.kill();
        m_manager.waitForFinished(5000);
    }
    bool managerRunning() const { return m_manager.state() == QProcess::Running; }

private:
    QTemporaryDir m_home;
    QString m_name;
    QProcess m_server;
    QProcess m_manager;
};

TEST(X11WindowLookup, FindsAnotherProgramsWindowOnlyWhileItExists) {
    REQUIRE_DISPLAY();
    // The lookup exists before the window does, so it has to see windows that appear later.
    X11WindowLookupService lookup;
    ForeignWindow window(QStringLiteral("Varnock 3 Demo"));
    ASSERT_TRUE(window.running());
    EXPECT_TRUE(eventually(lookup, "Varnock 3 Demo", true));
    // Exactly the title: neither a part of it nor a case variant.
    EXPECT_FALSE(lookup.FindWindowByTitle("Varnock 3"));
    EXPECT_FALSE(lookup.FindWindowByTitle("varnock 3 demo"));
    window.close();
    EXPECT_TRUE(eventually(lookup, "Varnock 3 Demo", false));
}

TEST(X11WindowLookup, ALongerTitleDoesNotCount) {
    REQUIRE_DISPLAY();
    X11WindowLookupService lookup;
    ForeignWindow window(QStringLiteral("Varnock 3 Demo Launcher"));
    ASSERT_TRUE(window.running());
    // The full title must be visible first, or the check below could pass merely because the
    // window is not up yet.
    ASSERT_TRUE(eventually(lookup, "Varnock 3 Demo Launcher", true));
    EXPECT_FALSE(lookup.FindWindowByTitle("Varnock 3 Demo"));
}

// A window whose title is only in _NET_WM_NAME, as UTF-8.
TEST(X11WindowLookup, ReadsTheUtf8TitleToo) {
    REQUIRE_DISPLAY();
    X11TestWindow window("Varnock 3 Demo");
    ASSERT_TRUE(window.valid());
    X11WindowLookupService lookup;
    EXPECT_TRUE(eventually(lookup, "Varnock 3 Demo", true));
    window.destroy();
    EXPECT_TRUE(eventually(lookup, "Varnock 3 Demo", false));
}

// Without a manager the windows are found in the tree; with one in its client list; after it
// is gone its empty list stays on the root and must not be believed.
TEST(X11WindowLookup, FindsWindowsWithAManagerAndAfterItIsGone) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
        // Where PYRELOK32_REQUIRE_X is set, missing programs are a failure, so that the test
        // cannot drop out unnoticed.
        if (!qEnvironmentVariableIsEmpty("PYRELOK32_REQUIRE_X"))
            FAIL() << "Xvfb and openbox are needed";
        GTEST_SKIP() << "no Xvfb or openbox";
    }
    PrivateXServer server;
    ASSERT_FALSE(server.name().isEmpty());
    X11WindowLookupService lookup(server.displayName());

    // Mapped before any manager runs, so the manager has to take over an existing window.
    ForeignWindow before(QStringLiteral("Varnock 3 Demo"), server.name());
    ASSERT_TRUE(before.running());
    EXPECT_TRUE(eventually(lookup, "Varnock 3 Demo", true));

    server.startManager();
    ASSERT_TRUE(server.managerRunning());
    ForeignWindow managed(QStringLiteral("Varnock 3 Demo Managed"), server.name());
    EXPECT_TRUE(eventually(lookup, "Varnock 3 Demo Managed", true));
    EXPECT_TRUE(eventually(lookup, "Varnock 3 Demo", true));

    server.stopManager();
    // Leaves the server time to drop the killed manager's connection. The next two lookups do not
    // poll, because both windows have existed all along.
    QThread::msleep(200);
    EXPECT_TRUE(lookup.FindWindowByTitle("Varnock 3 Demo"));
    EXPECT_TRUE(lookup.FindWindowByTitle("Varnock 3 Demo Managed"));
    // Closing one window while the other stays shows that the lookup follows the present windows.
    before.close();
    EXPECT_TRUE(eventually(lookup, "Varnock 3 Demo", false));
    EXPECT_TRUE(lookup.FindWindowByTitle("Varnock 3 Demo Managed"));
}

TEST(X11WindowLookup, NoDisplayFindsNothing) {
    // A display number outside the range PrivateXServer uses; failing to connect must read as "not
    // found".
    X11WindowLookupService lookup(":1023");
    EXPECT_FALSE(lookup.FindWindowByTitle("Varnock 3 Demo"));
}

} // namespace
