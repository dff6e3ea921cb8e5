#pragma once
// CPyrelok32Doc: the document. It carries no data; New marks the editor unsaved,
// and its path name feeds the recent-file list.

#include <functional>
#include <string>

class CPyrelok32Doc {
public:
    using AddToRecentFileList = std::function<void(const std::string& path)>;

    explicit CPyrelok32Doc(AddToRecentFileList addToRecent = {});
    virtual ~CPyrelok32Doc() = default;

    // Empties the path name; then sets g_bUnsaved to 1. True.
    virtual bool OnNewDocument();
    // Stores nothing and loads nothing.
    void Serialize() {}
    // Sets the document's path; with `addToMRU` it enters the recent-file list.
    void SetPathName(const std::string& path, bool addToMRU = true);
    const std::string& GetPathName() const { return m_strPathName; }

private:
    AddToRecentFileList m_addToRecent;
    std::string m_strPathName;
};
