#pragma once
// Pre-answerable doubles of the platform seams. Each records what it was asked.

#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Services.h"
#include "platform/Shell.h"
#include "platform/UrlOpener.h"
#include "tests/support/QtPrinters.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct MessageBoxCall {
    QString text;
    QString caption;
    unsigned style = 0;
};

class FakeMessageBox final : public MessageBoxService {
public:
    std::vector<MessageBoxCall> calls;
    std::deque<int> answers; // taken in order; IDOK / IDNO / IDCANCEL by default when empty
    std::function<void()> whileShown; // runs as if the box were open (e.g. to check focus)

    int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                   unsigned style) override;
    void setNextAnswer(int answer) { answers.push_back(answer); }
};

class FakeFileDialog final : public FileDialogService {
public:
    std::vector<FileDialogRequest> requests;
    std::deque<FileDialogResult> answers; // cancel when empty

    FileDialogResult DoModal(QWidget* owner, const FileDialogRequest& request) override;
    // Answers the next dialog with this full path (file name taken from its last component).
    void setNextFileName(const QString& pathName);
    void setNextCancel() { answers.push_back({}); }
};

struct ShellCall {
    std::string file;
    std::vector<std::string> arguments;
    ShellExecuteOptions options; // for starts
};

class FakeShell final : public ShellService {
public:
    std::vector<ShellCall> calls;
    std::deque<std::uintptr_t> results; // 42 (started) when empty
    std::vector<ShellCall> checks;      // what FindRefusedArgument was asked
    // True: the file runs as a Windows program, and each absolute argument is judged whole by
    // FindWindowsPathProblem, as on a prefix whose only drive is the root. False: nothing is
    // refused.
    bool windowsProgram = true;
    StartObstacle obstacle = StartObstacle::None; // what FindStartObstacle gives
    std::vector<std::string> obstacleQueries;

    StartObstacle FindStartObstacle(const std::string& file) override {
        obstacleQueries.push_back(file);
        return obstacle;
    }

    // What FindRunningGame answers (nobody by default), and what it was asked.
    Result<std::optional<GameLockHolder>> running;
    std::vector<std::string> runningQueries;

    ShellExecuteResult ShellExecuteEx(const std::string& file,
                                      const std::vector<std::string>& arguments,
                                      const ShellExecuteOptions& options) override;
    std::optional<RefusedArgument>
    FindRefusedArgument(const std::string& file,
                        const std::vector<std::string>& arguments) override;
    Result<std::optional<GameLockHolder>> FindRunningGame(const std::string& configPath) override;
};

class FakeWindowLookup final : public WindowLookupService {
public:
    std::vector<std::string> existingTitles;
    std::vector<std::string> queries;
    bool FindWindowByTitle(const std::string& title) override;
};

class FakeQuit final : public QuitService {
public:
    std::vector<int> requests;
    void PostQuitMessage(int exitCode) override { requests.push_back(exitCode); }
};

class FakeUrlOpener final : public UrlOpenerService {
public:
    std::vector<QString> urls;
    void OpenUrl(const QString& url) override { urls.push_back(url); }
};

// All doubles of one test, wired into a PlatformServices.
struct FakePlatform {
    FakeMessageBox messageBox;
    FakeFileDialog fileDialog;
    FakeShell shell;
    FakeWindowLookup windows;
    FakeQuit quit;
    FakeUrlOpener urls;

    PlatformServices services() {
        return {&messageBox, &fileDialog, &shell, &windows, &quit, &urls};
    }
};
