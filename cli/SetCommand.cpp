#include "cli/SetCommand.h"

#include "cli/ConfigFile.h"
#include "config/ConfigCheck.h"
#include "config/FileIo.h"
#include "config/ServerConfigFile.h"
#include "config/Windows1252.h"
#include "config/WriterLock.h"
#include "platform/Directories.h"
#include "platform/SecretPrompt.h"
#include "settings/ProtectedPassword.h"
#include "settings/QtSettingsStore.h"

#include <algorithm>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <ostream>

namespace {

using Kind = ServerConfigKey::Kind;

// Whether the file already holds `value` as the game reads it. A choice must hold the name
// itself: the reader takes every name but entry 0's as index 1, the game need not.
bool alreadyHolds(const ProfileFile& file, const ServerConfig& current, const ConfigValue& value) {
    const ServerConfigKey& key = *value.key;
    switch (key.kind) {
    case Kind::Text:
        return current.*key.text == value.text;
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

bool isCredential(const ServerConfigKey& key) {
    return key.text == &ServerConfig::m_strZNOUsername || IsPasswordKey(key);
}

// The command line's own faults: usage errors, nothing read or written yet.
std::vector<std::string>
usageErrors(const SetOptions& options,
            std::vector<std::pair<const ServerConfigKey*, std::string>>& pairs) {
    std::vector<std::string> errors;
    std::map<const ServerConfigKey*, bool> seen;
    for (const std::string& assignment : options.assignments) {
        const auto equals = assignment.find('=');
        if (equals == std::string::npos) {
            // Appended: GCC 12 at -O3 misreads "..." + a string as an overlapping copy.
            std::string error = "\"";
            error += OneLine(assignment);
            error += "\" is not KEY=VALUE.";
            errors.push_back(std::move(error));
            continue;
        }
        const std::string name = assignment.substr(0, equals);
        const ServerConfigKey* key = FindServerConfigKey(name);
        if (!key) {
            errors.push_back("The server configuration file has no key \"" + OneLine(name) + "\".");
            continue;
        }
        if (IsPasswordKey(*key)) {
            errors.push_back(std::string(key->name) +
                             " is not taken from the command line, where other users can see "
                             "it; give it on standard input with --password-stdin.");
            continue;
        }
        if (seen[key]) {
            errors.push_back(std::string(key->name) + " is given more than once.");
            continue;
        }
        seen[key] = true;
        pairs.emplace_back(key, assignment.substr(equals + 1));
    }
    if (options.assignments.empty() && !options.passwordStdin)
        errors.push_back("Nothing to set: give KEY=VALUE or --password-stdin.");
    return errors;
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

} // namespace

int RunSet(const SetOptions& options, const CliStreams& streams, const SetServices& services) {
    std::vector<std::pair<const ServerConfigKey*, std::string>> pairs;
    const std::vector<std::string> errors = usageErrors(options, pairs);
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
        const std::string shown = IsPasswordKey(*key) ? kMaskedPassword : OneLine(text);
        ReportCliError(streams, kCliRefused,
                       std::string(key->name) + "=" + shown + ": " + value.reason);
        refused = true;
    }
    if (refused)
        return kCliRefused;

    // A new file's folders are made before the writer lock is taken, as the lock lives there;
    // where the folder is missing there is no file, so the new one needs its game name.
    const bool namesTheGame = std::any_of(
        values.begin(), values.end(), [](const ConfigValue& v) { return IsRequiredKey(*v.key); });
    const std::string folder = std::filesystem::path(options.file).parent_path();
    std::error_code unknown; // a folder that cannot be looked at is left for the read to report
    if (options.create && !folder.empty() &&
        std::filesystem::status(folder, unknown).type() == std::filesystem::file_type::not_found) {
        if (!namesTheGame)
            return ReportCliError(streams, kCliRefused,
                                  std::string("GameName=: ") + kGameNameRefusal);
        // A new server's folder (~/servers on a new account) is made for it, for this account
        // alone.
        if (const std::string failure = MakeDirectories(folder); !failure.empty())
            return ReportCliError(streams, kCliCannotWrite, failure);
    }
    // From the read to the replacement, no other save of the file can come between.
    const WriterLock lock = WriterLock::Take(options.file);
    if (lock.state() == WriterLock::State::Busy)
        return ReportCliError(streams, kCliBusy, lock.reason());
    if (!lock.ok())
        return ReportCliError(streams, kCliCannotWrite, lock.reason());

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

    // A new file starts from the record the desktop tool starts with. One record, changed in
    // place: a value may be most of the file.
    ServerConfig config = creating ? ServerConfig{} : ReadServerConfig(file);

    bool credentialsChanged = false;
    if (creating) {
        if (!namesTheGame)
            return ReportCliError(streams, kCliRefused,
                                  std::string("GameName=: ") + kGameNameRefusal);
        for (const ConfigValue& value : values) {
            ApplyConfigValue(value, config);
            credentialsChanged = credentialsChanged || isCredential(*value.key);
        }
        // The same bytes the desktop tool's Save writes for this record.
        if (WriteResult stored = StoreServerConfig(config, file); !stored.ok)
            return ReportCliError(streams, kCliCannotWrite, stored.reason);
    } else {
        // Only the values named change; every other byte of the file stays, hand edits
        // included.
        for (const ConfigValue& value : values) {
            if (alreadyHolds(file, config, value))
                continue;
            ApplyConfigValue(value, config);
            file.setString(kServerConfigSection, value.key->name, WrittenValue(*value.key, config));
            credentialsChanged = credentialsChanged || isCredential(*value.key);
        }
    }
    const WriteResult written = SaveServerConfigEdits(options.file, file);
    if (!written.ok)
        return ReportCliError(streams, kCliCannotWrite, written.reason);
    if (!written.warning.empty())
        streams.err << "pyrelok32-cli: warning: " << written.warning << "\n";

    // Written in full, as Save writes it, but the game will not see all of it.
    for (const ConfigValue& value : values) {
        if (value.key->kind == Kind::Text && value.text.size() > kGameReadsChars)
            streams.err << "pyrelok32-cli: warning: " << value.key->name << ": "
                        << kLongerThanGameReads << "\n";
    }
    if (credentialsChanged && !storeCredentials(config, services))
        streams.err << "pyrelok32-cli: warning: the ZNO user name and password could not be "
                       "kept in the settings store.\n";
    streams.out << (creating || file.changed() ? "changed" : "unchanged") << "\n";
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
