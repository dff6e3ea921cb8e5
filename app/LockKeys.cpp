/*
 * Asks the X server for three named keyboard indicators, over Qt's own connection or a given one,
 * and keeps "unknown" apart from "off".
 */
#include "app/LockKeys.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

// After Qt: the X headers define macros (None, Bool, Status) that clash with Qt's names.
#include <X11/XKBlib.h>

namespace {

Display* applicationDisplay() {
    // Null before the application object exists and on platforms other than X11.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

std::optional<bool> indicator(Display* display, const char* name) {
    // True means only-if-exists: a name the server does not know gives 0 instead of creating a new
    // atom.
    const Atom atom = XInternAtom(display, name, True);
    if (atom == 0)
        return std::nullopt;
    Bool state = False;
    Bool exists = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, &exists) || !exists)
        return std::nullopt;
    return state != 0;
}

} // namespace

LockKeyState ReadLockKeys() {
    return ReadLockKeysOf(applicationDisplay());
}

LockKeyState ReadLockKeysOf(Display* display) {
    if (!display)
        return {};
    return {indicator(display, "Caps Lock"), indicator(display, "Num Lock"),
            indicator(display, "Scroll Lock")};
}

bool CanReadLockKeys() {
    return applicationDisplay() != nullptr;
}
