#pragma once
// A private HOME for the whole test process: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into
// a temporary directory before the first settings object exists (the store's location is taken
// once per process), and the directory is removed at the end.

#include <string>

const std::string& TempHome();
std::string TempConfigHome(); // TempHome() + "/config"
std::string TempDataHome();   // TempHome() + "/data"
