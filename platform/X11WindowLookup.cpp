#include "platform/RealPlatform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Windows can vanish while they are looked at; such errors only mean "not this one". The handler
// is process-wide, so it is swapped in for the lookup and put back after it.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The raw bytes of an 8-bit property, or null when the window has none.
std::optional<std::string> textProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type,
                           &format, &count, &remaining, &data) != Success)
        return std::nullopt;
    std::optional<std::string> text;
    if (data != nullptr && type != None && format == 8)
        text = std::string(reinterpret_cast<const char*>(data), count);
    if (data != nullptr)
        XFree(data);
    return text;
}

// The window ids of a WINDOW-typed property (one id, or a list).
std::vector<Window> windowProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, XA_WINDOW, &type, &format,
                           &count, &remaining, &data) == Success &&
        data != nullptr && type == XA_WINDOW && format == 32) {
        // Xlib hands 32-bit items back as longs.
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        windows.assign(ids, ids + count);
    }
    if (data != nullptr)
        XFree(data);
    return windows;
}

class Search {
public:
    Search(Display* display, const std::string& title)
        : m_display(display), m_title(title), m_wmName(XInternAtom(display, "WM_NAME", False)),
          m_netWmName(XInternAtom(display, "_NET_WM_NAME", False)),
          m_clientList(XInternAtom(display, "_NET_CLIENT_LIST", False)),
          m_wmCheck(XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False)) {}

    bool onScreen(Window root) {
        // A window manager's client list holds every managed top-level window, but only while
        // the manager still runs: after it exits its list stays behind, empty.
        if (managerRuns(root)) {
            for (const Window client : windowProperty(m_display, root, m_clientList))
                if (hasTitle(client))
                    return true;
            return false;
        }
        return inTree(root);
    }

private:
    bool managerRuns(Window root) {
        const std::vector<Window> check = windowProperty(m_display, root, m_wmCheck);
        if (check.size() != 1)
            return false;
        const std::vector<Window> self = windowProperty(m_display, check.front(), m_wmCheck);
        return self.size() == 1 && self.front() == check.front();
    }

    bool hasTitle(Window window) {
        for (const Atom property : {m_netWmName, m_wmName}) {
            const std::optional<std::string> name = textProperty(m_display, window, property);
            if (name && *name == m_title)
                return true;
        }
        return false;
    }

    // Without a manager the windows are the root's children; with one that does not keep the
    // list they sit inside its frames, so every level is looked at.
    bool inTree(Window window) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count) == 0)
            return false;
        const std::vector<Window> list(children, children + count);
        if (children != nullptr)
            XFree(children);
        for (const Window child : list)
            if (hasTitle(child) || inTree(child))
                return true;
        return false;
    }

    Display* m_display;
    const std::string& m_title;
    Atom m_wmName;
    Atom m_netWmName;
    Atom m_clientList;
    Atom m_wmCheck;
};

} // namespace

X11WindowLookupService::X11WindowLookupService(std::string displayName)
    : m_displayName(std::move(displayName)) {}

bool X11WindowLookupService::FindWindowByTitle(const std::string& title) {
    // Our own connection, so the lookup also works when Qt itself draws offscreen.
    const std::unique_ptr<Display, DisplayCloser> display(
        XOpenDisplay(m_displayName.empty() ? nullptr : m_displayName.c_str()));
    if (!display)
        return false;

    const std::lock_guard<std::mutex> lock(handlerMutex());
    const XErrorHandler previous = XSetErrorHandler(ignoreXError);
    bool found = false;
    Search search(display.get(), title);
    for (int screen = 0; screen < ScreenCount(display.get()) && !found; ++screen)
        found = search.onScreen(RootWindow(display.get(), screen));
    // Deliver every outstanding error to our handler before the previous one returns.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return found;
}
