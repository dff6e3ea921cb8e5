/*
 * Keeps the current file's path and passes it to a callback for the recent-file list.
 */
#include "editor/CPyrelok32Doc.h"

#include "editor/EditorState.h"

#include <utility>

CPyrelok32Doc::CPyrelok32Doc(AddToRecentFileList addToRecent)
    : m_addToRecent(std::move(addToRecent)) {}

bool CPyrelok32Doc::OnNewDocument() {
    m_strPathName.clear();
    g_bUnsaved = 1;
    return true;
}

void CPyrelok32Doc::SetPathName(const std::string& path, bool addToMRU) {
    m_strPathName = path;
    // Without a callback the path is still stored.
    if (addToMRU && m_addToRecent)
        m_addToRecent(path);
}
