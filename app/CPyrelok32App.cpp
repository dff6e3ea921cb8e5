#include "app/CPyrelok32App.h"

#include "about/CAboutDlg.h"
#include "app/CSplashDlg.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/RealPlatform.h"
#include "platform/WinePrefix.h"
#include "res/Images.h"
#include "res/Strings.h"
#include "res/resource.h"
#include "settings/ProtectedPassword.h"
#include "settings/QtSettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

struct CPyrelok32App::RealSeams {
    std::unique_ptr<MessageBoxService> messageBox;
    std::unique_ptr<FileDialogService> fileDialog;
    std::unique_ptr<ShellService> shell;
    std::unique_ptr<WindowLookupService> windows;
    std::unique_ptr<QuitService> quit;
    std::unique_ptr<UrlOpenerService> urls;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<PasswordProtector> passwordProtector;
};

namespace {

template <typename Interface, typename Real, typename... Args>
Interface* orReal(Interface* given, std::unique_ptr<Interface>& owned, Args&&... args) {
    if (given)
        return given;
    owned = std::make_unique<Real>(std::forward<Args>(args)...);
    return owned.get();
}

} // namespace

CPyrelok32App::CPyrelok32App(AppOptions options)
    : m_options(std::move(options)), m_real(std::make_unique<RealSeams>()) {
    m_winePrefix = m_options.winePrefix.value_or(std::string());
    if (!m_options.winePrefix)
        m_winePrefix = WinePrefixDirectory();
    const PlatformServices& given = m_options.services;
    m_services.messageBox =
        orReal<MessageBoxService, QtMessageBoxService>(given.messageBox, m_real->messageBox);
    m_services.fileDialog =
        orReal<FileDialogService, QtFileDialogService>(given.fileDialog, m_real->fileDialog);
    m_services.shell =
        orReal<ShellService, PosixShellService>(given.shell, m_real->shell, m_winePrefix);
    m_services.windows =
        orReal<WindowLookupService, X11WindowLookupService>(given.windows, m_real->windows);
    m_services.quit = orReal<QuitService, QtQuitService>(given.quit, m_real->quit);
    m_services.urls = orReal<UrlOpenerService, QtUrlOpenerService>(given.urls, m_real->urls);
}

CPyrelok32App::~CPyrelok32App() {
    // The frame and the view hold pointers into the seams and the store: they go first.
    m_pDocTemplate.reset();
}

int CPyrelok32App::frameworkMessage(const QString& text) {
    return m_services.messageBox->MessageBox(MainWindow(), text, LoadString(AFX_IDS_APP_TITLE),
                                             MB_OK | MB_ICONEXCLAMATION);
}

bool CPyrelok32App::InitInstance(const std::vector<std::string>& arguments) {
    // Qt widgets need nothing enabled for hosted controls or a 3-D dialog look.

    // Windows without an owner (the framework's boxes during start-up, the manual choice's file
    // dialog) show the tool's icon too, not the window manager's generic one.
    QApplication::setWindowIcon(LoadAppIcon());

    // The settings root and the profile name, then the recent-file list of four places.
    m_store = m_options.store;
    if (!m_store) {
        m_real->store = std::make_unique<QtSettingsStore>(kSettingsRoot, kProfileName);
        m_store = m_real->store.get();
    }
    m_profile = LoadStdProfileSettings(*m_store, 4);
    m_profileLoaded = true;
    m_passwordProtector = m_options.passwordProtector;
    if (!m_passwordProtector) {
        m_real->passwordProtector = std::make_unique<SodiumPasswordProtector>();
        m_passwordProtector = m_real->passwordProtector.get();
    }

    // The splash is painted before the block, which handles no event at all: the picture
    // stays as painted and input waits until the block ends.
    CSplashDlg splash;
    splash.ShowAndPaint();
    QElapsedTimer blocked;
    blocked.start();

    m_pDocTemplate = std::make_unique<CSingleDocTemplate>(
        IDR_MAINFRAME,
        [this] {
            return std::make_unique<CPyrelok32Doc>(
                [this](const std::string& path) { m_profile.recentFiles.Add(path); });
        },
        [this](CPyrelok32Doc& document) { return createFrame(document); });

    // The block makes the main window, which shows nothing and handles no event until it is
    // shown below, and then waits out the rest of its time. A failure is said after the block,
    // by the command that needs the window. Unregistering shows no window.
    const CCommandLineInfo info = ParseCommandLine(arguments);
    if (info.m_nShellCommand != CCommandLineInfo::ShellCommand::AppUnregister)
        m_pDocTemplate->CreateDocumentAndFrame();
    const qint64 left = std::max<qint64>(0, m_options.splashMilliseconds - blocked.elapsed());
    QThread::msleep(static_cast<unsigned long>(left));

    if (!ProcessShellCommand(info))
        return false;

    ShowAndWaitExposed(MainWindow());
    splash.hide();
    return true;
}

std::unique_ptr<CMainFrame> CPyrelok32App::createFrame(CPyrelok32Doc& document) {
    FrameContext context;
    context.editor.document = &document;
    context.editor.store = m_store;
    context.editor.passwordProtector = m_passwordProtector;
    context.editor.services = m_services;
    context.editor.winePrefix = m_winePrefix;
    context.screenSize = m_options.screenSize;
    context.applicationCommands = {
        {ID_APP_ABOUT, std::bind_front(&CPyrelok32App::OnAppAbout, this)},
        {ID_FILE_NEW, std::bind_front(&CPyrelok32App::OnFileNew, this)},
        {ID_APP_EXIT, std::bind_front(&CPyrelok32App::OnAppExit, this)},
    };
    return std::make_unique<CMainFrame>(std::move(context));
}

bool CPyrelok32App::ProcessShellCommand(const CCommandLineInfo& info) {
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::ShellCommand::AppUnregister:
        unregister(info);
        return false;
    case CCommandLineInfo::ShellCommand::FileOpen:
        return openCommandLineFile(info.m_strFileName);
    case CCommandLineInfo::ShellCommand::FileNew:
        break;
    }
    if (!m_pDocTemplate->NewDocument()) {
        frameworkMessage(LoadString(AFX_IDP_FAILED_TO_CREATE_DOC));
        return false;
    }
    return true;
}

bool CPyrelok32App::openCommandLineFile(const std::string& fileName) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path = fs::absolute(fs::path(fileName), error).lexically_normal();
    const QString shown = QString::fromUtf8(fileName.data(), qsizetype(fileName.size()));
    // A file that cannot be opened leaves no window, not even the one made ahead.
    if (error || !fs::exists(path, error)) {
        m_pDocTemplate->CloseUnshown();
        frameworkMessage(LoadString(IDP_FILE_NOT_FOUND).arg(shown));
        return false;
    }
    if (!fs::is_regular_file(path, error) || !std::ifstream(path, std::ios::binary).good()) {
        m_pDocTemplate->CloseUnshown();
        frameworkMessage(LoadString(IDP_FILE_UNREADABLE).arg(shown));
        return false;
    }
    const std::string fullPath = path.string();
    // The view reads it as Open does; it also hands the path to the recent-file list.
    if (!m_pDocTemplate->OpenDocumentFile(fullPath)) {
        frameworkMessage(LoadString(IDP_FILE_UNREADABLE).arg(shown));
        return false;
    }
    return true;
}

void CPyrelok32App::unregister(const CCommandLineInfo& info) {
    m_unregistered = true;
    // The open store would otherwise hold on to what is about to be deleted.
    m_real->store.reset();
    m_store = nullptr;
    if (m_options.unregisterStore)
        m_options.unregisterStore();
    else
        UnregisterSettingsStore(kSettingsRoot, kProfileName);
    if (!info.m_bRunEmbedded)
        frameworkMessage(LoadString(IDP_UNREG_DONE));
}

void CPyrelok32App::ExitInstance() {
    if (m_unregistered || !m_profileLoaded || !m_store)
        return;
    SaveStdProfileSettings(*m_store, m_profile);
}

int CPyrelok32App::Run(const std::vector<std::string>& arguments) {
    if (!InitInstance(arguments)) {
        ExitInstance();
        return kExitStartupFailed;
    }
    // A close that arrived while start-up was still painting has already closed the window,
    // and its quit request was lost because the loop was not running yet: end as a close does.
    CMainFrame* frame = MainWindow();
    const int exitCode = frame && frame->isVisible() ? QApplication::exec() : 0;
    ExitInstance();
    return exitCode;
}

void CPyrelok32App::OnFileNew() {
    // Nothing can be unsaved in the document's own sense, so nobody is asked anything.
    m_pDocTemplate->NewDocument();
}

void CPyrelok32App::OnAppAbout() {
    CAboutDlg about(MainWindow());
    about.DoModal();
}

void CPyrelok32App::OnAppExit() {
    if (CMainFrame* frame = MainWindow())
        frame->close();
}
