/*
 * Searches the X display for a window with an exact title, calling Xlib through pointers fetched
 * at run time. FindWindowByTitle loads the library, opens a connection, swaps in an error handler
 * and lets a Search look at one screen after another until a title matches. Search reads the
 * window manager's client list when a manager proves to be running and walks the window tree
 * otherwise. The function table is shared by all calls, while each call has its own connection.
 * DisplayProblem goes through the same steps up to opening the connection and names the one that
 * failed.
 */
#include "platform/X11WindowLookup.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// The few Xlib types and values used, as the library's ABI defines them.
using XDisplay = void;
using XWindow = unsigned long;
using XAtom = unsigned long;
constexpr XAtom kAnyPropertyType = 0;
constexpr XAtom kAtomWindow = 33; // XA_WINDOW
constexpr int kSuccess = 0;
constexpr XAtom kNone = 0;
constexpr int kFalse = 0;

using XErrorHandlerFn = int (*)(XDisplay*, void*);

// The Xlib functions in use. Each pointer type must match the library's own signature, because
// bind casts the looked-up address without any check. loadXlib hands the table out only when every
// entry is filled.
struct Xlib {
    XDisplay* (*OpenDisplay)(const char*) = nullptr;
    int (*CloseDisplay)(XDisplay*) = nullptr;
    XAtom (*InternAtom)(XDisplay*, const char*, int) = nullptr;
    int (*GetWindowProperty)(XDisplay*, XWindow, XAtom, long, long, int, XAtom, XAtom*, int*,
                             unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*Free)(void*) = nullptr;
    int (*QueryTree)(XDisplay*, XWindow, XWindow*, XWindow*, XWindow**, unsigned int*) = nullptr;
    XErrorHandlerFn (*SetErrorHandler)(XErrorHandlerFn) = nullptr;
    int (*Sync)(XDisplay*, int) = nullptr;
    int (*ScreenCount)(XDisplay*) = nullptr;
    XWindow (*RootWindow)(XDisplay*, int) = nullptr;
};

// F is deduced from the table member, so the member's declaration alone decides how the symbol
// will be called.
template <typename F> bool bind(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

// Loaded once and kept for the life of the process: unloading Xlib is not safe.
const Xlib* loadXlib() {
    // A static's initialiser runs once even when threads race for it. A failed load is remembered
    // too: later calls get null without another try.
    static const std::optional<Xlib> xlib = []() -> std::optional<Xlib> {
        // RTLD_NOW makes unresolved functions fail here rather than at their first call;
        // RTLD_LOCAL keeps the library's names from resolving symbols of libraries loaded later.
        void* library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return std::nullopt;
        Xlib x;
        const bool complete =
            bind(library, "XOpenDisplay", x.OpenDisplay) &&
            bind(library, "XCloseDisplay", x.CloseDisplay) &&
            bind(library, "XInternAtom", x.InternAtom) &&
            bind(library, "XGetWindowProperty", x.GetWindowProperty) &&
            bind(library, "XFree", x.Free) && bind(library, "XQueryTree", x.QueryTree) &&
            bind(library, "XSetErrorHandler", x.SetErrorHandler) &&
            bind(library, "XSync", x.Sync) && bind(library, "XScreenCount", x.ScreenCount) &&
            bind(library, "XRootWindow", x.RootWindow);
        if (!complete)
            return std::nullopt;
        return x;
    }();
    return xlib ? &*xlib : nullptr;
}

// Windows can vanish while they are looked at; such errors only mean "not this one".
int ignoreXError(XDisplay*, void*) {
    // Xlib ignores the value. What matters is returning at all, since Xlib's default handler ends
    // the process on an error.
    return 0;
}

// Looks for one title over one connection. It keeps references to the function table and the
// title, so both must outlive it, and it does not close the display.
class Search {
public:
    Search(const Xlib& x, XDisplay* display, const std::string& title)
        : m_x(x), m_display(display), m_title(title),
          m_wmName(x.InternAtom(display, "WM_NAME", kFalse)),
          m_netWmName(x.InternAtom(display, "_NET_WM_NAME", kFalse)),
          m_clientList(x.InternAtom(display, "_NET_CLIENT_LIST", kFalse)),
          m_wmCheck(x.InternAtom(display, "_NET_SUPPORTING_WM_CHECK", kFalse)) {}

    bool onScreen(XWindow root) {
        // A window manager's client list holds every managed top-level window, but only while
        // the manager still runs: after it exits its list stays behind, empty.
        if (managerRuns(root)) {
            for (const XWindow client : windowProperty(root, m_clientList))
                if (hasTitle(client))
                    return true;
            return false;
        }
        return inTree(root);
    }

private:
    std::optional<std::string> textProperty(XWindow window, XAtom property) {
        XAtom type = kNone;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so at most 16384 bytes are read and a longer value is
        // cut there. Any property type is accepted, so WM_NAME and _NET_WM_NAME can share this
        // method.
        if (m_x.GetWindowProperty(m_display, window, property, 0, 4096, kFalse, kAnyPropertyType,
                                  &type, &format, &count, &remaining, &data) != kSuccess)
            return std::nullopt;
        std::optional<std::string> text;
        // A property that is not set comes back as success with type None. Format 8 means bytes,
        // which are taken as they are, without conversion.
        if (data != nullptr && type != kNone && format == 8)
            text = std::string(reinterpret_cast<const char*>(data), count);
        // Xlib allocated the buffer, so XFree has to release it, also when its content was not
        // usable.
        if (data != nullptr)
            m_x.Free(data);
        return text;
    }

    std::vector<XWindow> windowProperty(XWindow window, XAtom property) {
        XAtom type = kNone;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::vector<XWindow> windows;
        // Asks for up to 65536 window ids. A property of another type still reports success but
        // delivers no items, hence the check of the returned type.
        if (m_x.GetWindowProperty(m_display, window, property, 0, 1 << 16, kFalse, kAtomWindow,
                                  &type, &format, &count, &remaining, &data) == kSuccess &&
            data != nullptr && type == kAtomWindow && format == 32) {
            // Xlib hands 32-bit items back as longs.
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            windows.assign(ids, ids + count);
        }
        if (data != nullptr)
            m_x.Free(data);
        return windows;
    }

    bool managerRuns(XWindow root) {
        // The root names a check window, and that window must name itself by the same property. If
        // the root says 0x400003, window 0x400003 must say 0x400003 too. An id left behind by a
        // manager that has exited fails this, as its window is gone and the second read comes back
        // empty.
        const std::vector<XWindow> check = windowProperty(root, m_wmCheck);
        if (check.size() != 1)
            return false;
        const std::vector<XWindow> self = windowProperty(check.front(), m_wmCheck);
        return self.size() == 1 && self.front() == check.front();
    }

    bool hasTitle(XWindow window) {
        // WM_NAME is tried as well when _NET_WM_NAME is set but differs from the title.
        for (const XAtom property : {m_netWmName, m_wmName}) {
            const std::optional<std::string> name = textProperty(window, property);
            if (name && *name == m_title)
                return true;
        }
        return false;
    }

    // Without a manager the windows are the root's children; with one that does not keep the
    // list they sit inside its frames, so every level is looked at.
    bool inTree(XWindow window) {
        XWindow root = 0;
        XWindow parent = 0;
        XWindow* children = nullptr;
        unsigned int count = 0;
        // Zero means the query failed, for instance because the window has just vanished; its
        // branch then counts as holding no match.
        if (m_x.QueryTree(m_display, window, &root, &parent, &children, &count) == 0)
            return false;
        // Copied and freed before the recursion, so that the early return below leaks nothing.
        // Without children the range is empty.
        const std::vector<XWindow> list(children, children + count);
        if (children != nullptr)
            m_x.Free(children);
        // Depth first: a child's own title, then everything below it. The window passed in is not
        // tested itself.
        for (const XWindow child : list)
            if (hasTitle(child) || inTree(child))
                return true;
        return false;
    }

    const Xlib& m_x;
    XDisplay* m_display;
    const std::string& m_title;
    XAtom m_wmName;
    XAtom m_netWmName;
    XAtom m_clientList;
    XAtom m_wmCheck;
};

// XOpenDisplay reads $DISPLAY when given null. Otherwise the pointer belongs to `displayName` and
// is valid only as long as that string.
const char* displayNameOrEnvironment(const std::string& displayName) {
    return displayName.empty() ? nullptr : displayName.c_str();
}

bool haveDisplayName(const std::string& displayName) {
    const char* env = std::getenv("DISPLAY");
    return !displayName.empty() || (env != nullptr && env[0] != '\0');
}

} // namespace

X11WindowLookupService::X11WindowLookupService(std::string displayName)
    : m_displayName(std::move(displayName)) {}

bool X11WindowLookupService::FindWindowByTitle(const std::string& title) {
    // Without a display name there is nothing to look at, and no reason to load the library.
    if (!haveDisplayName(m_displayName))
        return false;
    const Xlib* x = loadXlib();
    if (x == nullptr)
        return false;
    XDisplay* display = x->OpenDisplay(displayNameOrEnvironment(m_displayName));
    if (display == nullptr)
        return false;

    // The error handler is process-wide: swapped in for the lookup and put back after it.
    static std::mutex handlerMutex;
    // Held to the end of the function. Without it, a second lookup could save ignoreXError as its
    // previous handler and put it back after the first had restored the real one, leaving errors
    // ignored for good.
    const std::lock_guard<std::mutex> lock(handlerMutex);
    const XErrorHandlerFn previous = x->SetErrorHandler(ignoreXError);
    bool found = false;
    // Created after the handler is in place, because its constructor already sends requests to
    // intern the atoms.
    Search search(*x, display, title);
    for (int screen = 0; screen < x->ScreenCount(display) && !found; ++screen)
        found = search.onScreen(x->RootWindow(display, screen));
    // Deliver every outstanding error to our handler before the previous one returns.
    x->Sync(display, kFalse);
    x->SetErrorHandler(previous);
    x->CloseDisplay(display);
    return found;
}

// The checks run in the order a lookup needs them, so the first failing one is the reason given.
// The connection is opened only as a test and closed at once.
std::string DisplayProblem(const std::string& displayName) {
    if (!haveDisplayName(displayName))
        return "DISPLAY is not set";
    const Xlib* x = loadXlib();
    if (x == nullptr)
        return "libX11.so.6 cannot be loaded";
    XDisplay* display = x->OpenDisplay(displayNameOrEnvironment(displayName));
    if (display == nullptr)
        return "it does not answer";
    x->CloseDisplay(display);
    return {};
}
