/*
 * Opens an X connection, maps one small window titled through a property, and takes it down on
 * request or at destruction; canConnectTo probes a display with a short-lived connection of its
 * own.
 */
#include "tests/platform/X11TestWindow.h"

#include <X11/Xlib.h>

X11TestWindow::X11TestWindow(const std::string& utf8Title) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    m_display = display;
    m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XChangeProperty(display, m_window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8Title.data()),
                    static_cast<int>(utf8Title.size()));
    XMapWindow(display, m_window);
    XSync(display, False);
}

X11TestWindow::~X11TestWindow() {
    destroy();
    if (m_display != nullptr)
        XCloseDisplay(static_cast<Display*>(m_display));
}

void X11TestWindow::destroy() {
    // A repeated call, such as the destructor's after an explicit destroy(), ends here because
    // m_window is zeroed below.
    if (m_display == nullptr || m_window == 0)
        return;
    XDestroyWindow(static_cast<Display*>(m_display), m_window);
    // Makes the server finish the removal before returning.
    XSync(static_cast<Display*>(m_display), False);
    m_window = 0;
}

bool canConnectTo(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}
