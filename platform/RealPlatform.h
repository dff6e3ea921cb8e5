#pragma once
// The real implementations of the seams in platform/Shell.h and platform/UrlOpener.h.

#include "platform/PosixShell.h"
#include "platform/Shell.h"
#include "platform/UrlOpener.h"

#include <string>

// Top-level windows on the X display named by $DISPLAY (or by `displayName`), through a
// connection of its own; finds nothing without a display.
class X11WindowLookupService final : public WindowLookupService {
public:
    explicit X11WindowLookupService(std::string displayName = {});
    bool FindWindowByTitle(const std::string& title) override;

private:
    std::string m_displayName;
};

// QCoreApplication::exit through the event loop; only the first request counts.
class QtQuitService final : public QuitService {
public:
    void PostQuitMessage(int exitCode) override;

private:
    bool m_requested = false;
};

// QDesktopServices::openUrl.
class QtUrlOpenerService final : public UrlOpenerService {
public:
    void OpenUrl(const QString& url) override;
};
