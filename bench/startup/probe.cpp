// Times a program from its start to the first paint of its top-level window with a given title.
//
//   startup_probe --title TITLE [--timeout-ms N] [--close] -- COMMAND [ARGS...]
//
// "Painted" is the first X Damage report on that window once it is mapped: the moment the program
// has drawn into it, not merely asked for it to be shown. With --close the probe then, after a
// short pause that lets the program finish starting, asks the window to close (WM_DELETE_WINDOW,
// repeated every two seconds) and waits for the program to end. Prints
// "painted_ms=<milliseconds>" and "exit_status=<status>"; exits 0 when the window was painted and
// the program ended with status 0, 1 otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Windows may vanish between an event and the request about them; those errors are expected.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

std::string windowTitle(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

void askToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

int usage() {
    std::fprintf(stderr,
                 "usage: startup_probe --title TITLE [--timeout-ms N] [--close] -- COMMAND...\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    std::string title;
    long timeoutMs = 20000;
    bool close = false;
    int first = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--title" && i + 1 < argc)
            title = argv[++i];
        else if (arg == "--timeout-ms" && i + 1 < argc)
            timeoutMs = std::atol(argv[++i]);
        else if (arg == "--close")
            close = true;
        else if (arg == "--") {
            first = i + 1;
            break;
        } else
            return usage();
    }
    if (title.empty() || first < 0 || first >= argc)
        return usage();

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_probe: cannot open the X display\n");
        return 1;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "startup_probe: the X server has no DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignoreXError);
    const Window root = DefaultRootWindow(display);
    // Top-level windows are created as children of the root, before a window manager reparents
    // them; watching from here sees every one of them from its start.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("startup_probe: fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::perror("startup_probe: exec");
        _exit(127);
    }

    const int fd = ConnectionNumber(display);
    Window target = None;
    long paintedMs = -1;
    int status = 0;
    bool ended = false;
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    while (paintedMs < 0 && !ended && Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                const Window window = event.xcreatewindow.window;
                XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
                XDamageCreate(display, window, XDamageReportNonEmpty);
            } else if (event.type == damageEvent + XDamageNotify) {
                const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
                const Window window = damage->drawable;
                if (paintedMs < 0 && isViewable(display, window) &&
                    windowTitle(display, window) == title) {
                    paintedMs =
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                            .count();
                    target = window;
                }
                // Ask for the next report: the first ones may come before the title is set.
                XDamageSubtract(display, damage->damage, None, None);
            }
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval wait{0, 2000};
        select(fd + 1, &fds, nullptr, nullptr, &wait);
    }

    if (paintedMs < 0 && !ended) {
        std::fprintf(stderr, "startup_probe: no painted window titled \"%s\" within %ld ms\n",
                     title.c_str(), timeoutMs);
        kill(child, SIGTERM);
    } else if (!ended && close) {
        // A close that arrives while the program still starts up may be lost, so wait a little
        // first and ask again now and then; give up after the timeout.
        usleep(300 * 1000);
        const auto closeDeadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        auto nextAsk = Clock::now();
        while (!ended && Clock::now() < closeDeadline) {
            if (Clock::now() >= nextAsk) {
                askToClose(display, target);
                nextAsk = Clock::now() + std::chrono::seconds(2);
            }
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended)
                usleep(5 * 1000);
        }
        if (!ended) {
            std::fprintf(stderr, "startup_probe: the program did not end after the close\n");
            kill(child, SIGKILL);
        }
    } else if (!ended) {
        kill(child, SIGTERM);
    }
    if (!ended) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    XCloseDisplay(display);

    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("painted_ms=%ld\nexit_status=%d\n", paintedMs, exitStatus);
    return paintedMs >= 0 && (exitStatus == 0 || !close) ? 0 : 1;
}
