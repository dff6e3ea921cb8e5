// Under a real X server: the real binary's start-up as the user sees it (splash, then the main
// window, then no splash; closing ends with status 0), and the lock-key reading.
#include "app/LockKeys.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtPrivateMachine.h"
#include "tests/support/RequireDisplay.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

// After Qt: the X headers define macros that clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#ifndef PYRELOK32_BINARY
#error "PYRELOK32_BINARY must name the tool's executable"
#endif

namespace {

// A home for the X programs the tests start.
const QTemporaryDir& xProgramHome() {
    static const QTemporaryDir home;
    return home;
}

// Runs the host's X program on the display `display` names, or on DISPLAY when it is empty.
QString run(const QString& program, const QStringList& arguments,
            const QString& display = QString()) {
    QProcess process;
    process.setProcessEnvironment(XProgramEnvironment(
        display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display, xProgramHome().path()));
    process.start(HostProgram(program), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct SeenWindow {
    QString id;
    QString name;
    QPoint position;
    QSize size;
};

// The visible windows of one process, with their titles and geometry.
std::vector<SeenWindow> visibleWindowsOf(qint64 pid) {
    const QString ids =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(pid)});
    static const QRegularExpression info(
        QStringLiteral(
            "Window id: \\S+ (?:\"([^\\n]*)\"|\\(has no name\\))\\n.*Absolute upper-left "
            "X:\\s+(-?\\d+)\\n"
            "\\s+Absolute upper-left Y:\\s+(-?\\d+)\\n.*Width:\\s+(\\d+)\\n\\s+Height:\\s+(\\d+)"),
        QRegularExpression::DotMatchesEverythingOption);
    std::vector<SeenWindow> windows;
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = info.match(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
        if (m.hasMatch())
            windows.push_back({id, m.captured(1),
                               QPoint(m.captured(2).toInt(), m.captured(3).toInt()),
                               QSize(m.captured(4).toInt(), m.captured(5).toInt())});
    }
    return windows;
}

// A polite close, as the window manager's close button asks for it.
void sendDeleteWindow(const QString& id) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id.toULong();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
}

// The environment of a tool run on its own: a private machine in `home`, and the display
// `display`.
QProcessEnvironment toolEnvironment(const QTemporaryDir& home, const QString& display) {
    const PrivateMachine machine = PrivateMachineUnder(home.path().toStdString());
    machine.create();
    return ProcessEnvironment(machine.environment({"DISPLAY=" + display.toStdString()}));
}

TEST(RealBinaryTest, SplashForTwoSecondsThenMainWindowThenCloseEndsWithZero) {
    REQUIRE_DISPLAY();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess tool;
    tool.setProcessEnvironment(toolEnvironment(home, qEnvironmentVariable("DISPLAY")));
    tool.start(QStringLiteral(PYRELOK32_BINARY), {});
    ASSERT_TRUE(tool.waitForStarted(5000));

    const QString title = QStringLiteral("Varnock Manager PYRELOK32 - [Untitled]");
    const QSize splashSize(421, 261);
    std::optional<qint64> splashFirst, splashLast, mainFirst;
    std::optional<SeenWindow> splash;
    QString mainId;
    QElapsedTimer clock;
    clock.start();
    // One look at the windows starts programs of its own and takes longer on a loaded machine:
    // the splash's time on screen is known only to within the longest gap between two looks.
    qint64 previousLook = 0, longestGap = 0;
    while (clock.elapsed() < 20000 && tool.state() == QProcess::Running) {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - previousLook);
        previousLook = now;
        bool splashNow = false;
        for (const SeenWindow& w : visibleWindowsOf(tool.processId())) {
            if (w.size == splashSize && w.name != title) {
                splashNow = true;
                splash = w;
            } else if (mainId.isEmpty() && w.name == title) {
                mainId = w.id;
                mainFirst = now;
            }
        }
        if (splashNow) {
            splashFirst = splashFirst.value_or(now);
            splashLast = now;
        }
        // Done once the main window has been up for a second without a splash beside it.
        if (mainFirst && !splashNow && now - *mainFirst > 1000)
            break;
        QThread::msleep(20);
    }

    ASSERT_TRUE(splashFirst) << "no splash seen";
    ASSERT_TRUE(mainFirst) << "no main window titled " << title.toStdString();
    EXPECT_LT(*splashFirst, *mainFirst) << "the splash comes first";
    // Two seconds of blocking, less what the looks can miss at either end (never more than a
    // quarter of it, so a splash cut short still fails).
    const qint64 seenAtLeast = 2000 - std::min<qint64>(2 * longestGap, 500);
    EXPECT_GE(*splashLast - *splashFirst, seenAtLeast) << "longest gap " << longestGap << " ms";
    EXPECT_GE(*mainFirst - *splashFirst, seenAtLeast) << "longest gap " << longestGap << " ms";
    EXPECT_LT(*splashLast, clock.elapsed() - 500) << "the splash did not go away";
    const QStringList screen =
        run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")})
            .split(QLatin1Char(' '));
    ASSERT_EQ(screen.size(), 2);
    EXPECT_EQ(splash->position,
              QPoint((screen[0].toInt() - 421) / 2, (screen[1].trimmed().toInt() - 261) / 2))
        << "not centred";

    sendDeleteWindow(mainId);
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
}

// A private X server, so that locking keys cannot disturb other tests typing on the shared one.
class PrivateXServer {
public:
    explicit PrivateXServer(QSize screen = QSize(1024, 768)) {
        m_server.setProcessEnvironment(XProgramEnvironment(QString(), m_home.path()));
        m_server.start(HostProgram(QStringLiteral("Xvfb")),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
        if (!m_server.waitForStarted(5000))
            return;
        QElapsedTimer waited;
        waited.start();
        QByteArray number;
        while (!number.contains('\n') && waited.elapsed() < 10000) {
            m_server.waitForReadyRead(200);
            number += m_server.readAllStandardOutput();
        }
        if (number.contains('\n')) {
            m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
            m_display = XOpenDisplay(m_name.toLatin1().constData());
        }
    }
    ~PrivateXServer() {
        if (m_display)
            XCloseDisplay(m_display);
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    Display* display() const { return m_display; }
    QString name() const { return m_name; }

private:
    QTemporaryDir m_home;
    QProcess m_server;
    QString m_name;
    Display* m_display = nullptr;
};

TEST(LockKeysTest, IndicatorsFollowTheLockedModifiers) {
    REQUIRE_DISPLAY(); // the private server needs the same X installation
    PrivateXServer server;
    Display* display = server.display();
    ASSERT_NE(display, nullptr) << "could not start a private Xvfb";

    auto lock = [display](unsigned mask, bool on) {
        XkbLockModifiers(display, XkbUseCoreKbd, mask, on ? mask : 0);
        XSync(display, False);
    };
    lock(LockMask, false);
    lock(Mod2Mask, false); // Num Lock's modifier in the default keymap
    LockKeyState state = ReadLockKeysOf(display);
    ASSERT_TRUE(state.caps.has_value());
    ASSERT_TRUE(state.num.has_value());
    EXPECT_FALSE(*state.caps);
    EXPECT_FALSE(*state.num);

    lock(LockMask, true);
    state = ReadLockKeysOf(display);
    EXPECT_TRUE(*state.caps);
    EXPECT_FALSE(*state.num);

    lock(Mod2Mask, true);
    lock(LockMask, false);
    state = ReadLockKeysOf(display);
    EXPECT_FALSE(*state.caps);
    EXPECT_TRUE(*state.num);

    EXPECT_FALSE(ReadLockKeysOf(nullptr).caps.has_value());
}

// The main window's frame as the window manager drew it: the client area grown by
// _NET_FRAME_EXTENTS; null until the window is up and framed.
std::optional<QRect> mainFrameOn(const QString& display) {
    const QString id =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QStringLiteral("^Varnock Manager PYRELOK32 - \\[Untitled\\]$")},
            display)
            .section(QLatin1Char('\n'), 0, 0);
    if (id.isEmpty())
        return std::nullopt;
    static const QRegularExpression client(
        QStringLiteral(
            "Absolute upper-left X:\\s+(-?\\d+)\\n\\s+Absolute upper-left Y:\\s+(-?\\d+)\\n.*"
            "Width:\\s+(\\d+)\\n\\s+Height:\\s+(\\d+)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression extents(
        QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"));
    const auto c =
        client.match(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, display));
    const auto e = extents.match(
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}, display));
    if (!c.hasMatch() || !e.hasMatch())
        return std::nullopt;
    const QRect area(c.captured(1).toInt(), c.captured(2).toInt(), c.captured(3).toInt(),
                     c.captured(4).toInt());
    return area.adjusted(-e.captured(1).toInt(), -e.captured(3).toInt(), e.captured(2).toInt(),
                         e.captured(4).toInt());
}

struct SmallScreen {
    const char* name;
    QSize size;
    int intendedX; // (width - 440) / 2, kept while the frame fits across
};

TEST(RealBinaryTest, SmallScreensKeepTheWholeFrameAndItsTitleBarOnThem) {
    REQUIRE_DISPLAY(); // the private servers need the same X installation
    const SmallScreen screens[] = {
        {"597 pixels high", QSize(1024, 597), 292},
        {"1366 x 768 at 150 %", QSize(910, 512), 235},
    };
    for (const SmallScreen& screen : screens) {
        SCOPED_TRACE(screen.name);
        PrivateXServer server(screen.size);
        ASSERT_NE(server.display(), nullptr) << "could not start a private Xvfb";
        QTemporaryDir managerHome;
        QProcess windowManager;
        windowManager.setProcessEnvironment(XProgramEnvironment(server.name(), managerHome.path()));
        windowManager.start(HostProgram(QStringLiteral("openbox")), {});
        ASSERT_TRUE(windowManager.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return run(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                           server.name())
                    .contains(QStringLiteral("window id"));
            },
            10000))
            << "openbox did not come up";

        QTemporaryDir home;
        QProcess tool;
        tool.setProcessEnvironment(toolEnvironment(home, server.name()));
        tool.start(QStringLiteral(PYRELOK32_BINARY), {});
        ASSERT_TRUE(tool.waitForStarted(5000));
        const QRect available(QPoint(0, 0), screen.size);
        std::optional<QRect> frame;
        // Settled once framed and inside; the frame is placed again when the manager framed it.
        (void)QTest::qWaitFor(
            [&] {
                frame = mainFrameOn(server.name());
                return frame && available.contains(*frame);
            },
            15000);
        ASSERT_TRUE(frame) << "no framed main window";
        EXPECT_TRUE(available.contains(*frame)) << ::testing::PrintToString(*frame);
        EXPECT_EQ(frame->left(), screen.intendedX);
        EXPECT_EQ(frame->top(), 0); // moved down just enough for the title bar

        tool.kill();
        tool.waitForFinished(5000);
        windowManager.terminate();
        windowManager.waitForFinished(5000);
    }
}

} // namespace
