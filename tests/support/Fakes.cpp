/*
 * Each double records a call before it answers, so a test can read afterwards what was asked and
 * in what order. Message box, file dialog and shell starts take answers from the front of a queue
 * and fall back to a default once it is empty; the other answers come from plain members that stay
 * as the test set them.
 */
#include "tests/support/Fakes.h"

#include <QFileInfo>
#include <algorithm>

int FakeMessageBox::MessageBox(QWidget*, const QString& text, const QString& caption,
                               unsigned style) {
    calls.push_back({text, caption, style});
    // The call is already recorded here, and the answer is taken only afterwards, so the hook can
    // inspect the call and still queue its answer.
    if (whileShown)
        whileShown();
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return DismissedAnswer(style);
}

FileDialogResult FakeFileDialog::DoModal(QWidget*, const FileDialogRequest& request) {
    requests.push_back(request);
    if (answers.empty())
        return {};
    FileDialogResult result = answers.front();
    answers.pop_front();
    return result;
}

void FakeFileDialog::setNextFileName(const QString& pathName) {
    answers.push_back({true, pathName, QFileInfo(pathName).fileName()});
}

ShellExecuteResult FakeShell::ShellExecuteEx(const std::string& file,
                                             const std::vector<std::string>& arguments,
                                             const ShellExecuteOptions& options) {
    calls.push_back({file, arguments, options});
    if (results.empty())
        return {42, 4242};
    const std::uintptr_t result = results.front();
    results.pop_front();
    // The second value follows from the code: 4242 for one above kShellLastFailure, 0 for a
    // failure.
    return {result, result > kShellLastFailure ? 4242 : 0};
}

Result<std::optional<GameLockHolder>> FakeShell::FindRunningGame(const std::string& configPath) {
    runningQueries.push_back(configPath);
    return running;
}

std::optional<RefusedArgument>
FakeShell::FindRefusedArgument(const std::string& file, const std::vector<std::string>& arguments) {
    checks.push_back({file, arguments, {}});
    if (!windowsProgram)
        return std::nullopt;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Skipped arguments still count in `i`: for {"-x", "/a"} a refusal of the path names index
        // 1.
        if (arguments[i].empty() || arguments[i].front() != '/')
            continue;
        if (std::optional<WindowsPathProblem> problem = FindWindowsPathProblem(arguments[i]))
            return RefusedArgument{i, *problem};
    }
    return std::nullopt;
}

bool FakeWindowLookup::FindWindowByTitle(const std::string& title) {
    queries.push_back(title);
    return std::find(existingTitles.begin(), existingTitles.end(), title) != existingTitles.end();
}
