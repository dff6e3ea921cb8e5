// Compiled only by the ForbiddenHeaders tests, which expect the compiler to refuse it.
#ifdef PROBE_WIDGETS
#include <QtWidgets/QWidget>
#endif
#ifdef PROBE_X11
#include <X11/Xlib.h>
#endif
int forbiddenProbe() {
    return 0;
}
