/*
 * Checks a server configuration file and reports what was found in one of two shapes: a JSON
 * object holding both lists on the output stream, or text lines with problems on the output stream
 * and warnings on the error stream. The file is opened first, and a failure there ends the command
 * before any check. Two warnings about the file itself, its stored password and its path as Wine
 * maps it, go to the error stream in both shapes. The exit status depends on the problems alone.
 */
#include "cli/CheckCommand.h"

#include "cli/ConfigFile.h"
#include "cli/Json.h"
#include "config/ConfigCheck.h"
#include "config/FileIo.h"
#include "config/ServerConfigFile.h"
#include "launcher/LaunchCommand.h"
#include "platform/WinePrefix.h"

#include <filesystem>
#include <ostream>
#include <system_error>

namespace {

// A finding may have no key. It then gets null for both key and value, which keeps it apart from a
// key whose value is empty.
Json findingsJson(const std::vector<ConfigFinding>& findings) {
    Json array = Json::Array();
    for (const ConfigFinding& f : findings)
        array.push(Json::Object()
                       .add("key", f.key ? Json::String(f.key->name) : Json::Null())
                       .add("value", f.key ? Json::Windows1252(f.value) : Json::Null())
                       .add("message", Json::String(f.message)));
    return array;
}

// Run refuses a file whose path the game, through Wine, would read as another file; check
// says so on one line.
std::string windowsPathWarning(const std::string& file) {
    // With an error code, canonical reports a path it cannot resolve instead of throwing; such a
    // path yields no warning.
    std::error_code error;
    const std::string fullPath = std::filesystem::canonical(file, error).string();
    if (error)
        return {};
    const std::optional<WindowsPathProblem> problem =
        FindWindowsFormProblem(WinePrefixDirectory(), fullPath);
    if (!problem)
        return {};
    return OneLine(file + ": " + PathProblemText(*problem), {" "}) +
           " (run refuses to start the game with it)";
}

} // namespace

int RunCheck(const CheckOptions& options, const CliStreams& streams) {
    const Result<ProfileFile> opened = OpenConfigFile(options.file);
    if (!opened.ok)
        return ReportCliError(streams, kCliNoInput, opened.reason);
    const ConfigFindings findings = CheckServerConfig(opened.value);
    if (!findings.read->config.m_strZNOPassword.empty())
        if (const std::string exposed = PasswordExposureWarning(options.file); !exposed.empty())
            ReportCliWarning(streams, exposed);
    if (const std::string path = windowsPathWarning(options.file); !path.empty())
        ReportCliWarning(streams, path);

    // Written as it is made: a value may be most of the file.
    if (options.json) {
        Json::Object()
            .add("problems", findingsJson(findings.problems))
            .add("warnings", findingsJson(findings.warnings))
            .write(streams.out, Json::Layout::Lines);
        streams.out << "\n";
    } else {
        for (const ConfigFinding& problem : findings.problems) {
            WriteFindingLine(streams.out, problem);
            streams.out << "\n";
        }
        for (const ConfigFinding& warning : findings.warnings) {
            // The prefix is written here because WriteFindingLine writes straight to the stream.
            streams.err << "pyrelok32-cli: warning: ";
            WriteFindingLine(streams.err, warning);
            streams.err << "\n";
        }
    }
    return findings.problems.empty() ? kCliSuccess : kCliRefused;
}
