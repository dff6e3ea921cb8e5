// The real desktop tool under the X server, on the run's Wine prefix: it opens the file it is
// given, Run (Ctrl+R) starts the stand-in for Main.exe through the real Wine, and the tool ends.
#include "tests/support/QtPrivateMachine.h"
#include "tests/support/RequireDisplay.h"
#include "tests/support/XdoTool.h"
#include "tests/wine/RealWine.h"

#include <QProcess>
#include <gtest/gtest.h>

#ifndef PYRELOK32_BINARY
#error "PYRELOK32_BINARY must name the tool's executable"
#endif

namespace {

using namespace std::chrono_literals;

TEST(RealWineDesktopTool, RunStartsTheGameWithTheOpenedFileThroughWineAndEndsWith255) {
    REQUIRE_DISPLAY();
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    const std::string config =
        wine.write("my servers/caf\xC3\xA9 1.cfg",
                   "[server config file]\r\nGameName=Friday FFA\r\nMaxPlayers=8\r\n");
    QProcess tool;
    tool.setProcessEnvironment(
        ProcessEnvironment(wine.env({"DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString()})));
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral(PYRELOK32_BINARY), {QString::fromStdString(config)});
    ASSERT_TRUE(tool.waitForStarted(xdo::kWaitMs));

    const QString window =
        xdo::waitForWindow(QStringLiteral("Varnock Manager PYRELOK32 - [caf\u00e9 1.cfg]"));
    ASSERT_FALSE(window.isEmpty()) << "the main window with the opened file never appeared";
    xdo::activate(window);
    xdo::key(QStringLiteral("ctrl+r"));
    ASSERT_TRUE(tool.waitForFinished(xdo::kWaitMs)) << "Run did not end the tool";
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 255);

    const StandInLog log = wine.waitForLog();
    EXPECT_EQ(log.arguments(),
              (std::vector<std::string>{"C:\\Games\\Varnock 3\\Main.exe", "-launched", "-dedicated",
                                        GameSeesPath(config)}));
    EXPECT_EQ(log.value("exists"), "1");
    EXPECT_EQ(log.value("text.GameName"), "Friday FFA");
}

} // namespace
