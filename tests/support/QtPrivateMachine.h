#pragma once
// The private machine of PrivateMachine.h for programs a Qt test starts with QProcess: the
// host's programs by their full path, each with an environment of the test's own.

#include "tests/support/PrivateMachine.h"

#include <QProcessEnvironment>
#include <QString>
#include <string>
#include <vector>

// Exactly these "NAME=value" entries.
inline QProcessEnvironment ProcessEnvironment(const std::vector<std::string>& entries) {
    QProcessEnvironment environment;
    for (const std::string& entry : entries) {
        const std::size_t eq = entry.find('=');
        environment.insert(
            QString::fromStdString(entry.substr(0, eq)),
            QString::fromStdString(eq == std::string::npos ? std::string() : entry.substr(eq + 1)));
    }
    return environment;
}

// The full path of the host's program `name`; the bare name when it is not installed, which
// QProcess then fails to start.
inline QString HostProgram(const QString& name) {
    const std::string found = FindHostProgram(name.toStdString());
    return found.empty() ? name : QString::fromStdString(found);
}

// For the X programs a test names (xdotool, xprop, xwininfo, xmessage, Xvfb, openbox): the
// display (none when empty), a home below `root`, nothing on PATH.
inline QProcessEnvironment XProgramEnvironment(const QString& display, const QString& root) {
    PrivateMachine machine = PrivateMachineUnder(root.toStdString());
    std::vector<std::string> more;
    if (!display.isEmpty())
        more.push_back("DISPLAY=" + display.toStdString());
    return ProcessEnvironment(machine.environment(more));
}
