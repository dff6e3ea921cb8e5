/*
 * Storage for the shared paths, empty until set; g_bUnsaved starts at 1.
 */
#include "editor/EditorState.h"

std::string g_strGameDir;
std::string g_strConfigPath;
std::string g_strConfigName;
int g_bUnsaved = 1;
