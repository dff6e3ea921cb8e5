#include "launcher/RunServer.h"

#include "editor/EditorState.h"
#include "launcher/LaunchCommand.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "res/Strings.h"
#include "res/resource.h"

#include <QString>
#include <filesystem>
#include <system_error>

namespace {

// Drive C of the game's Wine prefix when it exists, else the root.
QString manualChoiceDirectory(const std::string& winePrefix) {
    const std::string driveC = winePrefix + "/dosdevices/c:";
    std::error_code error;
    if (!winePrefix.empty() && std::filesystem::is_directory(driveC, error))
        return QString::fromStdString(driveC);
    return QStringLiteral("/");
}

// "Varnock 3 Server Already Running", and below it who runs it when that is known.
void refuseRunningGame(RunServerContext& context, const GameLockHolder& holder) {
    QString text = QString::fromLatin1(kAlreadyRunningText);
    if (holder.pid > 0)
        text += QStringLiteral("\n(") + QString::fromStdString(DescribeGameLockHolder(holder)) +
                QLatin1Char(')');
    context.services.messageBox->MessageBox(context.frame, text, LoadString(IDS_OWN_CAPTION),
                                            MB_ICONSTOP);
}

} // namespace

FileDialogRequest ManualChoiceRequest(const std::string& winePrefix) {
    FileDialogRequest request;
    request.openForm = false;
    request.defaultExtension = QStringLiteral("exe");
    request.initialFileName = QStringLiteral("main.exe");
    request.filter = QStringLiteral("Varnock 3 Executable File (main.exe)|main.exe|");
    request.initialDirectory = manualChoiceDirectory(winePrefix);
    request.overwritePrompt = false;
    return request;
}

void RunServer(RunServerContext& context) {
    PlatformServices& services = context.services;
    const QString caption = LoadString(IDS_OWN_CAPTION);

    if (services.windows->FindWindowByTitle(kGameWindowTitle)) {
        services.messageBox->MessageBox(context.frame, QString::fromLatin1(kAlreadyRunningText),
                                        caption, MB_ICONSTOP);
        return;
    }
    if (g_bUnsaved) {
        services.messageBox->MessageBox(context.frame, QString::fromLatin1(kMustSaveText), caption,
                                        MB_ICONSTOP);
        return;
    }

    const LaunchCommand command = MakeLaunchCommand(g_strGameDir, g_strConfigPath);
    const std::vector<std::string> arguments = LaunchArguments(g_strConfigPath);
    // The game would read another file than the one saved, perhaps one someone else put there.
    if (const std::optional<RefusedArgument> refused =
            services.shell->FindRefusedArgument(command.m_strExecutable, arguments)) {
        services.messageBox->MessageBox(
            context.frame,
            QString::fromStdString(FormatPathRefusal(arguments[refused->index], refused->problem)),
            caption, MB_ICONSTOP);
        return;
    }
    // A game started with this file by either tool, under any of its names, holds the file's
    // game lock for as long as it runs.
    const Result<std::optional<GameLockHolder>> running =
        services.shell->FindRunningGame(g_strConfigPath);
    if (!running.ok) {
        services.messageBox->MessageBox(
            context.frame,
            QString::fromStdString(FormatGameLockProblem(g_strConfigPath, running.reason)), caption,
            MB_ICONSTOP);
        return;
    }
    if (running.value) {
        refuseRunningGame(context, *running.value);
        return;
    }

    // The game takes the lock itself and holds it until it ends; we end at once.
    ShellExecuteOptions options;
    options.gameLockFor = g_strConfigPath;
    const std::uintptr_t result =
        services.shell->ShellExecuteEx(command.m_strExecutable, arguments, options).code;
    if (result == kShellSharingViolation) {
        // Another start took the lock since the look above.
        const Result<std::optional<GameLockHolder>> winner =
            services.shell->FindRunningGame(g_strConfigPath);
        refuseRunningGame(context, winner.ok && winner.value ? *winner.value : GameLockHolder{});
        return;
    }

    switch (ClassifyLaunchResult(result)) {
    case LaunchOutcome::Started:
        break;
    case LaunchOutcome::LaunchFailed: {
        // The number, and below it what to do when the shell knows why. ASCII only.
        std::string report = FormatLaunchError(result);
        const std::string remedy =
            FormatStartObstacle(services.shell->FindStartObstacle(command.m_strExecutable));
        if (!remedy.empty())
            report += "\n\n" + remedy;
        services.messageBox->MessageBox(context.frame, QString::fromLatin1(report), caption, MB_OK);
        break;
    }
    case LaunchOutcome::ExecutableNotFound:
        if (services.messageBox->MessageBox(context.frame,
                                            QString::fromLatin1(kExecutableNotFoundText) +
                                                QLatin1Char('\n') +
                                                QString::fromLatin1(kLocateOfferText),
                                            caption, MB_YESNO) != IDYES)
            break;
        {
            const FileDialogResult chosen =
                services.fileDialog->DoModal(nullptr, ManualChoiceRequest(context.winePrefix));
            if (!chosen.accepted)
                break;
            // Paths are UTF-8 on this side; the chosen name only tells where the directory ends.
            g_strGameDir =
                GameDirFromChosenFile(chosen.pathName.toStdString(), chosen.fileName.toStdString());
            RunServer(context);
        }
        break;
    }

    // Asked again after a retry that already asked; the quit service makes them one.
    services.quit->PostQuitMessage(-1);
}
