#pragma once
// Driving the real tool on the X display (DISPLAY) as a user would, with the host's xdotool:
// find its windows by title, give them the focus, press keys, type.

#include "tests/support/QtPrivateMachine.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

namespace xdo {

inline constexpr int kWaitMs = 20000;

inline QString run(const QStringList& arguments, bool* ok = nullptr) {
    static const QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(
        XProgramEnvironment(qEnvironmentVariable("DISPLAY"), home.path()));
    process.start(HostProgram(QStringLiteral("xdotool")), arguments);
    const bool finished = process.waitForFinished(kWaitMs);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The id of the one window whose title is exactly `title`, waiting for it to appear.
inline QString waitForWindow(const QString& title) {
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    for (int waited = 0; waited < kWaitMs; waited += 100) {
        bool ok = false;
        const QString ids = run({QStringLiteral("search"), QStringLiteral("--name"), pattern}, &ok);
        if (ok && !ids.isEmpty())
            return ids.split(QLatin1Char('\n')).first();
        QThread::msleep(100);
    }
    return {};
}

inline void key(const QString& keys) {
    run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    QThread::msleep(150);
}

inline void typeText(const QString& text) {
    run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    QThread::msleep(150);
}

// Activates the window and waits until the server says it has the focus; keys typed before
// that would be lost.
inline void activate(const QString& window) {
    for (int waited = 0; waited < kWaitMs; waited += 100) {
        run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        if (run({QStringLiteral("getactivewindow")}) == window)
            break;
        QThread::msleep(100);
    }
    QThread::msleep(300);
}

} // namespace xdo
