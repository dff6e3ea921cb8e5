#pragma once
// The platform seams one running tool uses, handed to the frame, the view and the handlers.
// The application fills in the real seam for each member its options leave null, once, when it
// builds the context; from there on no member is null and no one checks.

class MessageBoxService;
class FileDialogService;
class ShellService;
class WindowLookupService;
class QuitService;
class UrlOpenerService;

struct PlatformServices {
    MessageBoxService* messageBox = nullptr;
    FileDialogService* fileDialog = nullptr;
    ShellService* shell = nullptr;
    WindowLookupService* windows = nullptr;
    QuitService* quit = nullptr;
    UrlOpenerService* urls = nullptr;
};
