#include "editor/CPyrelok32View.h"

#include "config/ConfigRules.h"
#include "config/ServerConfigFile.h"
#include "dialogkit/DataExchange.h"
#include "dialogkit/DialogUnits.h"
#include "editor/CMainSheet.h"
#include "editor/CPyrelok32Doc.h"
#include "editor/EditorState.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "res/Strings.h"
#include "res/resource.h"
#include "settings/GameDirectory.h"
#include "settings/ProtectedPassword.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <algorithm>
#include <fstream>

namespace {

// The form the view was designed around, in dialog units.
constexpr QSize kFormSize{231, 142};

const QString kFilter = QStringLiteral("Dedicated Server Config Files (*.cfg)|*.cfg|");
const QString kDefaultExtension = QStringLiteral("cfg");

void recalcLayout(QWidget* frame) {
    if (QLayout* layout = frame->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

} // namespace

CPyrelok32View::CPyrelok32View(const EditorContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {}

// The sheet is a child widget and goes with the view.
CPyrelok32View::~CPyrelok32View() = default;

bool CPyrelok32View::PreCreateWindow() {
    g_strGameDir = LookUpGameDirectory(*m_context.store, m_context.winePrefix);
    return true;
}

int CPyrelok32View::OnCreate() {
    if (m_pSheet)
        return 0;
    m_pSheet = new CMainSheet(AFX_IDS_APP_TITLE, this, 0, m_context.services.messageBox);
    m_pSheet->Create();
    return 0;
}

void CPyrelok32View::OnInitialUpdate() {
    UpdateData(false);
    QWidget* frame = window();
    recalcLayout(frame);
    // The view takes the form's size exactly: smaller than the created frame at small fonts,
    // larger at large ones, where a frame that only shrank would cut the form. The frame keeps
    // its top-left corner; it keeps itself on the screen when it is shown.
    const QSize form = mapDialogSize(kFormSize, dialogBaseUnits(dialogFont()));
    const QSize excess = size() - form;
    if (frame != this && !excess.isNull()) {
        const QPoint topLeft = frame->pos();
        frame->setFixedSize(frame->size() - excess);
        frame->move(topLeft);
        recalcLayout(frame);
    }
    if (m_pSheet) {
        m_pSheet->setGeometry(rect());
        m_pSheet->show();
    }
}

void CPyrelok32View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Once fitted, the sheet keeps covering the view whenever the frame lays it out again.
    if (m_pSheet && m_pSheet->isVisible())
        m_pSheet->setGeometry(rect());
}

bool CPyrelok32View::UpdateData(bool) {
    return true;
}

ServerConfig CPyrelok32View::record() const {
    ServerConfig config;
    static_cast<GameSetupFields&>(config) = m_pSheet->m_Page1;
    static_cast<NetworkFields&>(config) = m_pSheet->m_Page2;
    static_cast<GameOptionsFields&>(config) = m_pSheet->m_Page3;
    return config;
}

void CPyrelok32View::setTitle(const QString& title) {
    window()->setWindowTitle(title);
}

bool CPyrelok32View::OpenFile(const std::string& path) {
    const QFileInfo info(QString::fromUtf8(path));
    if (!info.isFile() || !std::ifstream(path).is_open())
        return false;
    const std::string absolute = info.absoluteFilePath().toStdString();
    openChosenFile(absolute, info.fileName().toStdString());
    m_context.document->SetPathName(absolute, true);
    return true;
}

void CPyrelok32View::OnFileOpen() {
    if (!m_pSheet)
        return;
    FileDialogRequest request;
    request.openForm = true;
    request.defaultExtension = kDefaultExtension;
    request.filter = kFilter;
    request.initialDirectory = QString::fromUtf8(g_strGameDir);
    const FileDialogResult chosen = m_context.services.fileDialog->DoModal(this, request);
    if (!chosen.accepted)
        return;
    openChosenFile(chosen.pathName.toStdString(), chosen.fileName.toStdString());
}

void CPyrelok32View::showRecord(ServerConfig config) {
    // Moved, not copied: a value may be most of the file.
    static_cast<GameSetupFields&>(m_pSheet->m_Page1) =
        std::move(static_cast<GameSetupFields&>(config));
    static_cast<NetworkFields&>(m_pSheet->m_Page2) = std::move(static_cast<NetworkFields&>(config));
    static_cast<GameOptionsFields&>(m_pSheet->m_Page3) =
        std::move(static_cast<GameOptionsFields&>(config));
    // The other pages show the new values when they are next in front.
    if (CPropertyPage* page = m_pSheet->GetActivePage())
        page->UpdateData(false);
    UpdateData(false);
}

void CPyrelok32View::openChosenFile(const std::string& path, const std::string& fileName) {
    // Unsaved edits on the pages are dropped without a question.
    ServerConfig config = ReadServerConfigFile(path);
    m_savedPath = path;
    m_saved = config;
    g_bUnsaved = 0;
    g_strConfigPath = path;
    g_strConfigName = fileName;
    showRecord(std::move(config));
    setTitle(MainWindowTitle(TitleAfter::StartOrOpen, QString::fromUtf8(fileName)));
}

void CPyrelok32View::OnFileSave() {
    save();
}

void CPyrelok32View::OnFileSaveAs() {
    saveAs();
}

bool CPyrelok32View::storeActivePage() {
    CPropertyPage* page = m_pSheet ? m_pSheet->GetActivePage() : nullptr;
    return !page || page->UpdateData(true);
}

bool CPyrelok32View::refuseEmptyGameName() {
    if (!m_pSheet->m_Page1.m_strGameName.empty())
        return false;
    m_context.services.messageBox->MessageBox(this, QString::fromUtf8(kGameNameRefusal),
                                              LoadString(IDS_OWN_CAPTION), MB_OK | MB_ICONSTOP);
    return true;
}

bool CPyrelok32View::save() {
    if (!m_pSheet)
        return false;
    // A value the page refused (its message already shown) must not reach the game's file.
    if (!storeActivePage())
        return false;
    if (g_strConfigPath.empty())
        return saveAs();
    UpdateData(true);
    if (refuseEmptyGameName())
        return false;
    return writeCurrentFile();
}

bool CPyrelok32View::writeCurrentFile() {
    ServerConfig config = record();
    // Another file (Save As) gets the whole record.
    const WriteResult written = g_strConfigPath == m_savedPath
                                    ? MergeServerConfigFile(config, g_strConfigPath, m_saved)
                                    : WriteServerConfigFile(config, g_strConfigPath);
    if (!written.ok) {
        m_context.services.messageBox->MessageBox(
            this,
            QStringLiteral("Could not save \"%1\":\n%2")
                .arg(QDir::toNativeSeparators(QString::fromUtf8(g_strConfigPath)),
                     QString::fromUtf8(written.reason)),
            LoadString(IDS_OWN_CAPTION), MB_OK | MB_ICONSTOP);
        return false;
    }
    m_savedPath = g_strConfigPath;
    m_saved = config;
    if (config != record())
        showRecord(std::move(config));
    m_context.document->SetPathName(g_strConfigPath, true);
    g_bUnsaved = 0;
    setTitle(MainWindowTitle(TitleAfter::Save, QString::fromUtf8(g_strConfigName)));
    return true;
}

bool CPyrelok32View::saveAs() {
    if (!m_pSheet || !storeActivePage())
        return false;
    UpdateData(true);
    if (refuseEmptyGameName())
        return false;

    FileDialogRequest request;
    request.openForm = false;
    request.defaultExtension = kDefaultExtension;
    if (g_strConfigPath.empty())
        request.initialFileName = fromWindows1252(m_pSheet->m_Page1.m_strGameName);
    request.overwritePrompt = true;
    request.filter = kFilter;
    request.initialDirectory = QString::fromUtf8(g_strGameDir);
    const FileDialogResult chosen = m_context.services.fileDialog->DoModal(this, request);
    if (!chosen.accepted)
        return false;

    const std::string pathBefore = g_strConfigPath;
    const std::string nameBefore = g_strConfigName;
    const int unsavedBefore = g_bUnsaved;

    g_strConfigName = chosen.fileName.toStdString();
    // The chosen path with the file name cut off its end, so it ends with the separator.
    const QString directory = chosen.pathName.left(
        std::max<qsizetype>(0, chosen.pathName.size() - chosen.fileName.size()));
    // Failures of these writes are not reported.
    SettingsStore& store = *m_context.store;
    store.WriteProfileString(kSettingsSection, kLastPathEntry, directory.toStdString());
    StoreZnoCredentials(store, *m_context.passwordProtector,
                        fromWindows1252(m_pSheet->m_Page2.m_strZNOUsername).toStdString(),
                        fromWindows1252(m_pSheet->m_Page2.m_strZNOPassword).toStdString());
    g_strConfigPath = chosen.pathName.toStdString();
    g_bUnsaved = 0;

    if (save())
        return true;
    // Nothing was written: the editor still names the file it named before.
    g_strConfigPath = pathBefore;
    g_strConfigName = nameBefore;
    g_bUnsaved = unsavedBefore;
    return false;
}
