#pragma once
// CPyrelok32App: the application object. Start-up with the splash, the
// document template, the tool's command line, the New and About commands, and the ways the
// tool ends.

#include "app/CCommandLineInfo.h"
#include "app/CSingleDocTemplate.h"
#include "platform/Services.h"
#include "settings/RecentFileList.h"

#include <QObject>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SettingsStore;
class PasswordProtector;

struct AppOptions {
    PlatformServices services;                      // each null member: the real seam
    SettingsStore* store = nullptr;                 // null: the per-user store, opened at start-up
    PasswordProtector* passwordProtector = nullptr; // null: the per-user protected storage
    std::function<void()> unregisterStore;          // null: delete the per-user store
    std::optional<std::string> winePrefix;          // null: $WINEPREFIX or ~/.wine
    int splashMilliseconds = 2000;                  // how long start-up blocks with the splash
    std::optional<QSize> screenSize;                // null: the primary screen's
};

inline constexpr int kExitStartupFailed = 1;

class CPyrelok32App : public QObject {
    Q_OBJECT
public:
    explicit CPyrelok32App(AppOptions options = {});
    ~CPyrelok32App() override;

    // Start-up, from the settings to the painted main window. False ends the tool at once.
    bool InitInstance(const std::vector<std::string>& arguments);
    // The exit step: writes the recent-file list and "PreviewPages" back to the store, except
    // after the unregister switch.
    void ExitInstance();
    // InitInstance, the event loop, ExitInstance. The exit code: 0 after the main window was
    // closed, what the Run command asked for (-1), 1 after a start-up that ended with false.
    int Run(const std::vector<std::string>& arguments);

    CMainFrame* MainWindow() const { return m_pDocTemplate ? m_pDocTemplate->Frame() : nullptr; }
    CPyrelok32Doc* Document() const {
        return m_pDocTemplate ? m_pDocTemplate->Document() : nullptr;
    }
    const StdProfileSettings& ProfileSettings() const { return m_profile; }

public slots:
    void OnAppAbout();
    void OnFileNew();
    void OnAppExit();

private:
    bool ProcessShellCommand(const CCommandLineInfo& info);
    bool openCommandLineFile(const std::string& fileName);
    void unregister(const CCommandLineInfo& info);
    int frameworkMessage(const QString& text);
    std::unique_ptr<CMainFrame> createFrame(CPyrelok32Doc& document);

    AppOptions m_options;
    struct RealSeams;
    std::unique_ptr<RealSeams> m_real; // whatever the options left to the real platform
    PlatformServices m_services;
    SettingsStore* m_store = nullptr;
    PasswordProtector* m_passwordProtector = nullptr;
    std::string m_winePrefix;
    StdProfileSettings m_profile;
    bool m_profileLoaded = false;
    bool m_unregistered = false;
    std::unique_ptr<CSingleDocTemplate> m_pDocTemplate;
};
