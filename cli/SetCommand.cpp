#include "cli/SetCommand.h"

#include "cli/ConfigFile.h"
#include "cli/Json.h"
#include "cli/UnifiedDiff.h"
#include "config/ConfigCheck.h"
#include "config/FileIo.h"
#include "config/ServerConfigFile.h"
#include "config/Windows1252.h"
#include "config/WriterLock.h"
#include "platform/Directories.h"
#include "platform/GameLock.h"
#include "platform/SecretPrompt.h"
#include "settings/ProtectedPassword.h"
#include "settings/QtSettingsStore.h"

#include <algorithm>
#include <filesystem>
#include <istream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <span>

namespace {

using Kind = ServerConfigKey::Kind;

// Whether the file already holds `value` as the game reads it. A choice must hold the name
// itself: the reader takes every name but entry 0's as index 1, the game need not.
bool alreadyHolds(const ProfileFile& file, const ServerConfig& current, const ConfigValue& value) {
    const ServerConfigKey& key = *value.key;
    switch (key.kind) {
    case Kind::Text: {
        // The file's own text, not the reader's: a text longer than the game reads and one cut
        // to that length read alike, but are not the same value.
        const std::string_view name = key.name;
        const std::optional<std::string_view> raw =
            file.findRawStrings(kServerConfigSection, std::span(&name, 1)).front();
        if (!raw)
            return current.*key.text == value.text;
        return file.hasUtf8Bom() ? ReadsAsWindows1252(*raw, value.text) : *raw == value.text;
    }
    case Kind::Choice: {
        const auto text = file.findString(kServerConfigSection, key.name);
        return text && EqualsIgnoringAsciiCase(
                           *text, key.choice->names[static_cast<std::size_t>(value.number)]);
    }
    case Kind::Integer:
    case Kind::Decimal:
    case Kind::Flag:
        return current.*key.number == value.number;
    }
    return false;
}

constexpr const char* kNewFileNeedsAName =
    "A new file needs a game name (Save requires one): give GameName=NAME.";

bool isCredential(const ServerConfigKey& key) {
    return key.text == &ServerConfig::m_strZNOUsername || IsPasswordKey(key);
}

// A KEY=VALUE of the command line or of --from-file, with where it came from for messages.
struct Assignment {
    std::string text;  // UTF-8
    std::string where; // "" for the command line, else "FILE:LINE: "
};

// The command line's own faults: usage errors, nothing read or written yet.
std::vector<std::string>
usageErrors(const SetOptions& options, const std::vector<Assignment>& assignments,
            std::vector<std::pair<const ServerConfigKey*, std::string>>& pairs) {
    std::vector<std::string> errors;
    std::map<const ServerConfigKey*, bool> seen;
    for (const auto& [assignment, where] : assignments) {
        const auto equals = assignment.find('=');
        if (equals == std::string::npos) {
            // Appended: GCC 12 at -O3 misreads "..." + a string as an overlapping copy.
            std::string error = where;
            error += "\"";
            error += VisibleText(assignment);
            error += "\" is not KEY=VALUE.";
            errors.push_back(std::move(error));
            continue;
        }
        const std::string name = assignment.substr(0, equals);
        const ServerConfigKey* key = FindServerConfigKey(name);
        if (!key) {
            errors.push_back(where + "The server configuration file has no key \"" +
                             VisibleText(name) + "\".");
            continue;
        }
        if (IsPasswordKey(*key)) {
            errors.push_back(where + key->name +
                             (where.empty() ? " is not taken from the command line, where other "
                                              "users can see it"
                                            : " is not taken from --from-file") +
                             "; give it on standard input with --password-stdin.");
            continue;
        }
        if (seen[key]) {
            errors.push_back(where + key->name + " is given more than once.");
            continue;
        }
        seen[key] = true;
        pairs.emplace_back(key, assignment.substr(equals + 1));
    }
    if (options.fromFile == "-" && options.passwordStdin)
        errors.push_back("--from-file - and --password-stdin cannot both read standard input.");
    if (assignments.empty() && !options.passwordStdin)
        errors.push_back("Nothing to set: give KEY=VALUE or --password-stdin.");
    return errors;
}

// The KEY=VALUE lines of --from-file, after the command line's: blank lines and lines whose first
// character that is not a blank is "#" are skipped, a line's CR or LF end is not part of it.
Result<std::vector<Assignment>> assignmentsOf(const SetOptions& options, std::istream& in) {
    using Read = Result<std::vector<Assignment>>;
    std::vector<Assignment> assignments;
    for (const std::string& text : options.assignments)
        assignments.push_back({text, {}});
    if (options.fromFile.empty())
        return Read::Success(std::move(assignments));
    std::string bytes;
    std::string name = options.fromFile;
    if (options.fromFile == "-") {
        name = "(standard input)";
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        ReadFileResult read = ReadWholeFile(options.fromFile);
        if (read.status != ReadFileResult::Status::Read)
            return Read::Failure(ProfileFileFrom(std::move(read), options.fromFile).reason);
        bytes = std::move(read.bytes);
    }
    std::size_t number = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.ends_with('\r'))
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        assignments.push_back({std::move(line), name + ":" + std::to_string(number) + ": "});
    }
    return Read::Success(std::move(assignments));
}

// One line of standard input, without its line end; null when there is none.
std::optional<std::string> readPassword(const CliStreams& streams, SecretPrompt& prompt) {
    if (prompt.isTerminal())
        return prompt.readSecret("ZNO password: ");
    std::string line;
    if (!std::getline(streams.in, line) && line.empty())
        return std::nullopt;
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

// As Save As keeps them: the user name, then the password protected for this user.
bool storeCredentials(const ServerConfig& config, const SetServices& services) {
    const std::unique_ptr<SettingsStore> store = services.openStore();
    const std::unique_ptr<PasswordProtector> protector = services.openProtector();
    if (!store || !protector)
        return false;
    return StoreZnoCredentials(*store, *protector, Utf8FromWindows1252(config.m_strZNOUsername),
                               Utf8FromWindows1252(config.m_strZNOPassword));
}

// The file's lines for the diff, in UTF-8 without their line ends.
std::vector<std::string> diffLines(const ProfileFile& file) {
    std::vector<std::string> lines;
    const std::string bytes = file.bytes();
    std::string_view text = bytes;
    if (file.hasUtf8Bom())
        text.remove_prefix(std::string_view("\xEF\xBB\xBF").size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
        lines.push_back(file.hasUtf8Bom() ? std::string(line) : Utf8FromWindows1252(line));
    }
    return lines;
}

// A line of the diff as it is printed: control characters escaped, the value of a ZNO password
// line (commented out too) masked.
std::string diffLineShown(std::string_view line) {
    if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
        std::string_view name = line.substr(0, equals);
        name.remove_prefix(std::min(name.find_first_not_of(" \t;"), name.size()));
        name = name.substr(0, name.find_last_not_of(" \t") + 1);
        const std::size_t value = line.find_first_not_of(" \t", equals + 1);
        if (EqualsIgnoringAsciiCase(name, "ZNOPassword") && value != std::string_view::npos)
            return VisibleText(line.substr(0, value)) + kMaskedPassword;
    }
    return VisibleText(line);
}

// A key's value in the file, as the game reads it: a number, a text (the password masked), or
// null where the file lacks it.
Json valueJson(const ServerConfigKey& key, const std::optional<std::string>& text,
               const ServerConfig& read) {
    if (!text)
        return Json::Null();
    if (IsNumberKey(key))
        return Json::Number(read.*key.number);
    return Json::String(MaskedIfPassword(key, Utf8FromWindows1252(*text)));
}

// What the run changes in the file, for --diff and --json.
struct Preview {
    bool creating;
    ProfileFile before; // empty for a file to be created
    ProfileFile after;
};

void printResult(const SetOptions& options, const CliStreams& streams, const Preview* preview,
                 bool changed) {
    std::string diff;
    if (preview && options.diff) {
        const std::string name = options.file;
        diff = UnifiedDiff(preview->creating ? "/dev/null" : name, diffLines(preview->before), name,
                           diffLines(preview->after), diffLineShown);
    }
    if (!options.json) {
        streams.out << diff << (changed ? "changed" : "unchanged") << "\n";
        return;
    }
    const auto& keys = ServerConfigKeys();
    const std::vector<std::optional<std::string>> before = FindServerConfigTexts(preview->before);
    const std::vector<std::optional<std::string>> after = FindServerConfigTexts(preview->after);
    const ServerConfig readBefore = ReadServerConfig(preview->before);
    const ServerConfig readAfter = ReadServerConfig(preview->after);
    Json changes = Json::Object();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (before[i] == after[i])
            continue;
        changes.add(keys[i].name, Json::Object()
                                      .add("before", valueJson(keys[i], before[i], readBefore))
                                      .add("after", valueJson(keys[i], after[i], readAfter)));
    }
    Json result =
        Json::Object().add("changed", Json::Bool(changed)).add("keys", std::move(changes));
    if (options.diff)
        result.add("diff", Json::String(diff));
    streams.out << result.text(Json::Layout::Lines) << "\n";
}

} // namespace

int RunSet(const SetOptions& options, const CliStreams& streams, const SetServices& services) {
    Result<std::vector<Assignment>> assignments = assignmentsOf(options, streams.in);
    if (!assignments.ok)
        return ReportCliError(streams, kCliNoInput, assignments.reason);
    std::vector<std::pair<const ServerConfigKey*, std::string>> pairs;
    const std::vector<std::string> errors = usageErrors(options, assignments.value, pairs);
    for (const std::string& error : errors)
        ReportCliError(streams, kCliUsage, error);
    if (!errors.empty())
        return kCliUsage;

    if (options.passwordStdin) {
        std::optional<std::string> password = readPassword(streams, services.prompt);
        if (!password)
            return ReportCliError(streams, kCliNoInput,
                                  "No ZNO password on standard input; nothing was changed.");
        const ServerConfigKey* key = FindServerConfigKey("ZNOPassword");
        pairs.emplace_back(key, std::move(*password));
    }

    // All or nothing: every value is checked before the file is read or written.
    std::vector<ConfigValue> values;
    bool refused = false;
    for (const auto& [key, text] : pairs) {
        Result<ConfigValue> value = ParseConfigValue(*key, text);
        if (value.ok) {
            values.push_back(std::move(value.value));
            continue;
        }
        const std::string shown = IsPasswordKey(*key) ? kMaskedPassword : VisibleText(text);
        ReportCliError(streams, kCliRefused,
                       std::string(key->name) + "=" + shown + ": " + value.reason);
        refused = true;
    }
    if (refused)
        return kCliRefused;

    // A new file's folders are made before the writer lock is taken, as the lock lives there;
    // where the folder is missing there is no file, so the new one needs its game name.
    const std::string folder = std::filesystem::path(options.file).parent_path();
    std::error_code unknown; // a folder that cannot be looked at is left for the read to report
    if (options.create && !options.check && !folder.empty() &&
        std::filesystem::status(folder, unknown).type() == std::filesystem::file_type::not_found) {
        if (std::none_of(values.begin(), values.end(),
                         [](const ConfigValue& v) { return IsRequiredKey(*v.key); }))
            return ReportCliError(streams, kCliRefused, kNewFileNeedsAName);
        if (const std::string failure = MakeDirectories(folder); !failure.empty())
            return ReportCliError(streams, kCliCannotWrite, failure);
    }
    // From the read to the replacement, no other save of the file can come between. A preview
    // writes nothing, and waits for no one.
    WriterLock lock;
    if (!options.check) {
        lock = WriterLock::Take(options.file);
        if (lock.state() == WriterLock::State::Busy)
            return ReportCliError(streams, kCliBusy, lock.reason());
        if (!lock.ok())
            return ReportCliError(streams, kCliCannotWrite, lock.reason());
    }

    ReadFileResult read = ReadWholeFile(options.file);
    const bool missing = read.status == ReadFileResult::Status::Missing;
    Result<ProfileFile> opened = ProfileFileFrom(std::move(read), options.file);
    if (missing && !options.create)
        return ReportCliError(streams, kCliNoInput,
                              opened.reason + " Use --create to make it with the default values.");
    const bool creating = missing;
    if (!opened.ok && !creating)
        return ReportCliError(streams, kCliNoInput, opened.reason);
    ProfileFile& file = opened.value;

    // A new file starts from the record the desktop tool starts with.
    const ServerConfig current = creating ? ServerConfig{} : ReadServerConfig(file);
    ServerConfig wanted = current;
    for (const ConfigValue& value : values)
        ApplyConfigValue(value, wanted);
    if (creating && wanted.m_strGameName.empty())
        return ReportCliError(streams, kCliRefused, kNewFileNeedsAName);

    std::optional<Preview> preview;
    if (options.diff || options.json)
        preview.emplace(Preview{creating, file, {}});

    bool credentialsChanged = false;
    WriteResult written;
    std::optional<GameLockHolder> running; // the game running with the file changed
    if (creating) {
        for (const ConfigValue& value : values)
            credentialsChanged = credentialsChanged || isCredential(*value.key);
        if (preview)
            StoreServerConfig(wanted, preview->after);
        if (options.check) {
            // Nothing is made: neither the folders nor the file.
        } else {
            // A new server's folder (~/servers on a new account) is made for it, for this
            // account alone.
            if (const std::string folder = std::filesystem::path(options.file).parent_path();
                !folder.empty()) {
                if (const std::string failure = MakeDirectories(folder); !failure.empty())
                    return ReportCliError(streams, kCliCannotWrite, failure);
            }
            // The same bytes the desktop tool's Save writes for this record (under the lock
            // this run holds, which WriteServerConfigFile would wait for).
            if (written = StoreServerConfig(wanted, file); written.ok)
                written = SaveServerConfigEdits(options.file, file);
            if (!written.ok)
                return ReportCliError(streams, kCliCannotWrite, written.reason);
        }
    } else {
        // Only the values named change; every other byte of the file stays, hand edits
        // included.
        for (const ConfigValue& value : values) {
            if (alreadyHolds(file, current, value))
                continue;
            file.setString(kServerConfigSection, value.key->name, WrittenValue(*value.key, wanted));
            credentialsChanged = credentialsChanged || isCredential(*value.key);
        }
        if (preview)
            preview->after = file;
        // Looked up before the save replaces the file.
        if (!options.check && file.changed()) {
            if (Result<std::optional<GameLockHolder>> holder = FindGameLockHolder(options.file);
                holder.ok)
                running = holder.value;
        }
        if (options.check) {
            if (!wanted.m_strZNOPassword.empty())
                written.warning = PasswordExposureWarning(options.file);
        } else if (written = SaveServerConfigEdits(options.file, file); !written.ok) {
            return ReportCliError(streams, kCliCannotWrite, written.reason);
        }
    }
    if (!written.warning.empty())
        streams.err << "pyrelok32-cli: warning: " << written.warning << "\n";

    // Written in full, as Save writes it, but the game will not see all of it.
    for (const ConfigValue& value : values) {
        if (value.key->kind == Kind::Text && value.text.size() > kGameReadsChars)
            streams.err << "pyrelok32-cli: warning: " << value.key->name << ": "
                        << kLongerThanGameReads << "\n";
    }
    if (!options.check && credentialsChanged && !storeCredentials(wanted, services))
        streams.err << "pyrelok32-cli: warning: the ZNO user name and password could not be "
                       "kept in the settings store.\n";
    // A running game read its file when it started, and reads it again only at its next start.
    if (running)
        streams.err << "pyrelok32-cli: the game running with " << options.file << " (process "
                    << running->pid << ") reads the change at its next start\n";
    printResult(options, streams, preview ? &*preview : nullptr, creating || file.changed());
    return kCliSuccess;
}

int RunSet(const SetOptions& options, const CliStreams& streams) {
    TerminalSecretPrompt prompt;
    const SetServices services{
        prompt,
        [] { return std::unique_ptr<SettingsStore>(std::make_unique<QtSettingsStore>()); },
        [] {
            return std::unique_ptr<PasswordProtector>(std::make_unique<SodiumPasswordProtector>());
        },
    };
    return RunSet(options, streams, services);
}
