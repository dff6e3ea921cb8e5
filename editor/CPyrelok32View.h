#pragma once
// CPyrelok32View: the form view, the frame's only pane, hosting the property
// sheet, and the target of Open, Save and Save As.

#include "config/ServerConfigFile.h"
#include "platform/Services.h"

#include <QWidget>
#include <string>

class CPyrelok32Doc;
class CMainSheet;
class SettingsStore;
class PasswordProtector;

// Every pointer is set: the application resolves each seam once, where it builds the context.
struct EditorContext {
    CPyrelok32Doc* document = nullptr;
    SettingsStore* store = nullptr;
    PasswordProtector* passwordProtector = nullptr;
    PlatformServices services;
    std::string winePrefix; // where the game's registration is looked up
};

class CPyrelok32View : public QWidget {
    Q_OBJECT
public:
    CPyrelok32View(const EditorContext& context, QWidget* parent = nullptr);
    ~CPyrelok32View() override;

    // Looks up the game directory into g_strGameDir. Always true.
    bool PreCreateWindow();
    // Creates the sheet (page 0 first) into m_pSheet. 0, or -1 on failure.
    int OnCreate();
    // Fits the frame (window()) to the form, shrinking or growing it and keeping its top-left
    // corner, and makes the sheet cover the view. The frame is fixed-size: the view changes it
    // with setFixedSize().
    void OnInitialUpdate();
    // Moves nothing; always succeeds.
    bool UpdateData(bool saveAndValidate = true);
    // Opens a server configuration file as Open does, without the dialog (a file named on the
    // command line; the caller has checked that it exists and is readable). Shows no message
    // itself; false when the file could not be read after all.
    bool OpenFile(const std::string& path);

    CMainSheet* m_pSheet = nullptr;

public slots:
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Save's steps; false when nothing was written (a failed check, the refusal, a cancelled
    // dialog or a failed write).
    bool save();
    bool saveAs();
    // Writes the record to g_strConfigPath and, only when that worked, enters it in the
    // recent-file list, clears g_bUnsaved and shows the saving title. Written back to the file
    // last opened or saved, it keeps the values someone else has put there since, in the keys
    // the pages have left as they were, and the pages then show them.
    bool writeCurrentFile();
    bool storeActivePage();
    bool refuseEmptyGameName();
    // Open's steps after the file is chosen.
    void openChosenFile(const std::string& path, const std::string& fileName);
    ServerConfig record() const;
    // Puts `config` into the three pages and shows it on the active one.
    void showRecord(ServerConfig config);
    void setTitle(const QString& title);

    EditorContext m_context;
    // The file last opened or saved, and the record the pages held then.
    std::string m_savedPath;
    ServerConfig m_saved;
};
