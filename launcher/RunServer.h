#pragma once
// The Run command's body: the frame's OnRunServer calls this with its seams.

#include "platform/FileDialog.h"
#include "platform/Services.h"

#include <string>

class QWidget;

struct RunServerContext {
    QWidget* frame = nullptr;  // owner of the message boxes
    PlatformServices services; // window lookup, message box, shell, file dialog, quit
    std::string winePrefix;    // for the manual choice's starting directory (drive C)
};

// Running check, saved check, launch, result, question, manual choice, retry, quit with -1.
void RunServer(RunServerContext& context);

// The manual choice's dialog: the save form, default extension "exe", initial name "main.exe",
// the one filter entry for main.exe, no overwrite question, starting in the prefix's drive C
// when it exists, else in "/".
FileDialogRequest ManualChoiceRequest(const std::string& winePrefix);
