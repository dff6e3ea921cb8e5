#pragma once
// A bare X window of this test process, titled through _NET_WM_NAME only (kept apart so that the
// X headers' macros stay out of the test sources).

#include <string>

class X11TestWindow {
public:
    explicit X11TestWindow(const std::string& utf8Title);
    ~X11TestWindow();
    bool valid() const { return m_display != nullptr; }
    void destroy();

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
};

// True when an X server answers on that display.
bool canConnectTo(const std::string& displayName);
