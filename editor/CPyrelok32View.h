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
class QScrollArea;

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
    // Keeps the frame, `frameOuter` big with its title bar and borders, within `available`, the
    // part of the screen it may take: where it is larger, it shrinks to that and the form
    // scrolls in the view (with room for the scroll bar beside it where the screen has that).
    // Nothing else changes; a frame that fits is left as it is.
    void FitFrameWithin(const QSize& frameOuter, const QSize& available);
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
    // the user has not changed, and the pages then show them; where someone else has changed a
    // key the user has changed too, or deleted or replaced the file, the user decides first.
    bool writeCurrentFile();
    using KeyMask = std::array<bool, kServerConfigKeyCount>;
    enum class Decision { Write, Stop };
    // Asks what to do about what someone else has done to the file since it was opened or saved;
    // Write with the keys to write.
    Decision decideOutsideChanges(const ServerConfigChanges& changes, const ServerConfig& config,
                                  KeyMask& keys);
    // The keys the user has changed since the file was opened or saved: every field whose
    // control the user changed (even back to its value then), and every field that no longer
    // holds that value.
    KeyMask usersKeys(const ServerConfig& config) const;
    void forgetUserChanges();
    // The form takes the file as it now is, as Open does.
    void takeTheFile(const ServerConfigSnapshot& now);
    // Tells, naming each field, of the values among `keys` that `config` holds outside the
    // ranges the form accepts.
    void reportOutOfRange(const ServerConfig& config, const KeyMask& keys);
    int ask(const QString& text, unsigned style);
    QString currentFileText() const;
    bool storeActivePage();
    bool refuseEmptyGameName();
    // Open's steps after the file is chosen.
    void openChosenFile(const std::string& path, const std::string& fileName);
    ServerConfig record() const;
    // Puts `config` into the three pages and shows it on the active one.
    void showRecord(ServerConfig config);
    void setTitle(const QString& title);

    EditorContext m_context;
    // Holds the sheet once the form is larger than the screen leaves room for.
    QScrollArea* m_scroller = nullptr;
    QSize m_barRoom; // what the frame has grown by for the scroll bars
    // The file last opened or saved, and what it held then.
    std::string m_savedPath;
    ServerConfigSnapshot m_saved;
};
