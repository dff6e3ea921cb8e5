#pragma once
// The real implementations of the seams in platform/Shell.h.

#include "platform/Shell.h"

#include <string>

// Starts a program detached: a Windows program (a file starting with "MZ") through `wine` on
// PATH with its arguments' paths in Windows form, anything else directly. A path that is not
// there as written is looked up ignoring letter case, as Windows finds it ("main.exe" for
// "Main.exe").
class PosixShellService final : public ShellService {
public:
    explicit PosixShellService(std::string winePrefix);
    std::uintptr_t ShellExecuteOpen(const std::string& file,
                                    const std::vector<std::string>& arguments) override;

private:
    std::string m_winePrefix;
};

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
