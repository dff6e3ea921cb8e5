#pragma once
// The real implementations of the seams in platform/Shell.h and platform/UrlOpener.h.

#include "platform/PosixShell.h"
#include "platform/Shell.h"
#include "platform/UrlOpener.h"
#include "platform/X11WindowLookup.h"

#include <string>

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
