// The frame on Wayland, run by under_weston.sh under a private headless weston: a request to
// maximise the fixed-size window, as the title bar Qt draws there sends it or as a program asks
// for it, leaves the tool running, its size fixed again and what was typed in place.
#include "app/CMainFrame.h"
#include "editor/CMainSheet.h"
#include "tests/app/FrameDoubles.h"
#include "tests/support/EditorStateReset.h"
#include "tests/support/QtPrinters.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(WaylandFrame, SurvivesMaximiseRequests) {
    ASSERT_TRUE(QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        << QGuiApplication::platformName().toStdString();
    ResetEditorState();
    FrameDoubles doubles;
    CMainFrame frame(doubles.context());
    ASSERT_TRUE(frame.PreCreateWindow());
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.GetActiveView()->OnInitialUpdate();
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QWindow* window = frame.windowHandle();
    const QSize fixed = frame.size();
    // The size the compositor is told: exactly this one.
    EXPECT_EQ(window->minimumSize(), fixed);
    EXPECT_EQ(window->maximumSize(), fixed);

    auto* gameName = frame.findChild<QLineEdit*>(QStringLiteral("ctl1004"));
    ASSERT_NE(gameName, nullptr);
    gameName->setText(QStringLiteral("Friday FFA"));

    QSize largest;
    QObject::connect(window, &QWindow::widthChanged,
                     [&] { largest = largest.expandedTo(window->size()); });
    QObject::connect(window, &QWindow::heightChanged,
                     [&] { largest = largest.expandedTo(window->size()); });
    const struct {
        const char* name;
        std::function<void()> ask;
    } requests[] = {
        // What Qt's own title bar does when its maximise button is clicked.
        {"title bar button",
         [&] {
             window->setWindowStates(window->windowStates() ^ Qt::WindowMaximized);
         }},
        {"showMaximized",
         [&] {
             frame.showMaximized();
         }},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.name);
        largest = QSize();
        request.ask();
        // Back to normal and fixed again; the compositor's answer comes on the way.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return window->windowStates() == Qt::WindowNoState && frame.size() == fixed &&
                       window->minimumSize() == fixed && window->maximumSize() == fixed;
            },
            15000));
        // weston maximised it: the window did take the size it was given.
        EXPECT_GT(largest.width(), fixed.width());
        EXPECT_EQ(gameName->text(), QStringLiteral("Friday FFA"));
    }
    ResetEditorState();
}

} // namespace
