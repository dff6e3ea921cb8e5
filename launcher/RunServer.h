#pragma once
// The Run command's body: the frame's OnRunServer calls this with its seams.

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
