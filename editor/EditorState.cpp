#include "editor/EditorState.h"

std::string g_strGameDir;
std::string g_strConfigPath;
std::string g_strConfigName;
int g_bUnsaved = 1;

void ResetEditorState() {
    g_strGameDir.clear();
    g_strConfigPath.clear();
    g_strConfigName.clear();
    g_bUnsaved = 1;
}
