#pragma once
// The desktop tool's process-wide editor state, put back between tests.

#include "editor/EditorState.h"

// Puts the four variables back to their start-up values (empty, empty, empty, 1).
inline void ResetEditorState() {
    g_strGameDir.clear();
    g_strConfigPath.clear();
    g_strConfigName.clear();
    g_bUnsaved = 1;
}
