#include "cli/ConfigCommands.h"

#include "cli/Json.h"
#include "config/ConfigCheck.h"
#include "config/ConfigRules.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"
#include "config/Windows1252.h"
#include "platform/SecretPrompt.h"
#include "settings/ProtectedPassword.h"
#include "settings/QtSettingsStore.h"

#include <istream>
#include <map>
#include <optional>
#include <ostream>

namespace {

using Kind = ServerConfigKey::Kind;

// The file, or the status and message that end the command.
struct OpenedFile {
    ReadFileResult::Status status = ReadFileResult::Status::Missing;
    ProfileFile file;
    std::string reason;
};

OpenedFile openFile(const std::string& path) {
    ReadFileResult read = ReadWholeFile(path);
    OpenedFile opened;
    opened.status = read.status;
    if (read.status == ReadFileResult::Status::Read)
        opened.file = ProfileFile::fromBytes(std::move(read.bytes));
    else if (read.status == ReadFileResult::Status::Missing)
        opened.reason = path + " does not exist.";
    else
        opened.reason = read.reason;
    return opened;
}

} // namespace

// ---- show ----

int RunShow(const ShowOptions& options, const CliStreams& streams) {
    OpenedFile opened = openFile(options.file);
    if (opened.status != ReadFileResult::Status::Read)
        return ReportCliError(streams, kCliFileError, opened.reason);
    const ServerConfig config = ReadServerConfig(opened.file);
    const auto& keys = ServerConfigKeys();
    const std::vector<std::size_t> order = KeysInFileOrder(opened.file);

    std::string out;
    if (options.json)
        out += "{\n";
    for (std::size_t n = 0; n < order.size(); ++n) {
        const ServerConfigKey& key = keys[order[n]];
        std::string value = ShownValue(key, config);
        if (!options.showPassword)
            value = MaskedIfPassword(key, std::move(value));
        if (!options.json) {
            out += std::string(key.name) + "=" + value + "\n";
            continue;
        }
        out += "  " + JsonString(key.name) + ": " + (IsNumberKey(key) ? value : JsonString(value));
        out += n + 1 < order.size() ? ",\n" : "\n";
    }
    if (options.json)
        out += "}\n";
    streams.out << out;
    return kCliSuccess;
}

// ---- check ----

namespace {

void printFindings(const std::vector<ConfigFinding>& findings, std::ostream& out,
                   const char* prefix) {
    for (const ConfigFinding& f : findings)
        out << prefix << FindingLine(f) << "\n";
}

std::string findingsJson(const std::vector<ConfigFinding>& findings) {
    if (findings.empty())
        return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const ConfigFinding& f = findings[i];
        out += "    {\"key\": " + JsonString(f.key->name) + ", \"value\": " + JsonString(f.value) +
               ", \"message\": " + JsonString(f.message) + "}";
        out += i + 1 < findings.size() ? ",\n" : "\n";
    }
    return out + "  ]";
}

} // namespace

int RunCheck(const CheckOptions& options, const CliStreams& streams) {
    const OpenedFile opened = openFile(options.file);
    if (opened.status != ReadFileResult::Status::Read)
        return ReportCliError(streams, kCliFileError, opened.reason);
    const ConfigFindings findings = CheckServerConfig(opened.file);
    const std::vector<ConfigFinding>& problems = findings.problems;
    const std::vector<ConfigFinding>& warnings = findings.warnings;

    if (options.json) {
        streams.out << "{\n  \"problems\": " << findingsJson(problems)
                    << ",\n  \"warnings\": " << findingsJson(warnings) << "\n}\n";
    } else {
        printFindings(problems, streams.out, "");
        printFindings(warnings, streams.err, "pyrelok32-cli: warning: ");
    }
    return problems.empty() ? kCliSuccess : kCliRefused;
}

// ---- set ----

namespace {

constexpr const char* kCredentialsSection = "Settings";

// One value to set: the key and the field's new content.
struct NewValue {
    const ServerConfigKey* key;
    std::string text;        // Text: Windows-1252
    std::int32_t number = 0; // Choice (index), Integer, Flag
};

// The value, or the reason it is refused.
std::optional<NewValue> parseValue(const ServerConfigKey& key, const std::string& value,
                                   std::string& refusal) {
    NewValue parsed{&key, {}, 0};
    switch (key.kind) {
    case Kind::Text: {
        Result<std::string> ansi = ExactWindows1252FromUtf8(value);
        if (!ansi.ok) {
            refusal = ansi.reason;
            return std::nullopt;
        }
        if (!IsWritableValue(ansi.value)) {
            refusal = "a line break cannot be stored in the file";
            return std::nullopt;
        }
        if (key.text == &ServerConfig::m_strGameName && ansi.value.empty()) {
            refusal = kGameNameRefusal;
            return std::nullopt;
        }
        parsed.text = std::move(ansi.value);
        return parsed;
    }
    case Kind::Choice: {
        const auto& names = key.choice->names;
        for (const std::int32_t index : {0, 1}) {
            if (EqualsIgnoringAsciiCase(value, names[static_cast<std::size_t>(index)])) {
                parsed.number = index;
                return parsed;
            }
        }
        refusal = std::string("the ") + key.choice->listName + " is one of " + ChoiceNamesText(key);
        return std::nullopt;
    }
    case Kind::Integer:
    case Kind::Decimal: {
        const std::optional<std::int32_t> number = ParseIntegerText(value);
        if (!number) {
            refusal = kIntegerRefusal;
            return std::nullopt;
        }
        if (key.limits && !InRange(*number, *key.limits)) {
            refusal = FormatRangeRefusal(*key.limits);
            return std::nullopt;
        }
        parsed.number = *number;
        return parsed;
    }
    case Kind::Flag:
        if (value != "0" && value != "1") {
            refusal = "a flag is 0 or 1";
            return std::nullopt;
        }
        parsed.number = value == "1" ? 1 : 0;
        return parsed;
    }
    return std::nullopt;
}

void apply(const NewValue& value, ServerConfig& config) {
    if (value.key->kind == Kind::Text)
        config.*value.key->text = value.text;
    else
        config.*value.key->number = value.number;
}

// Whether the file already holds `value` as the game reads it. A choice must hold the name
// itself: the reader takes every name but entry 0's as index 1, the game need not.
bool alreadyHolds(const ProfileFile& file, const ServerConfig& current, const NewValue& value) {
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

// The command line's own faults: status 2, nothing read or written yet.
std::vector<std::string>
usageErrors(const SetOptions& options,
            std::vector<std::pair<const ServerConfigKey*, std::string>>& pairs) {
    std::vector<std::string> errors;
    std::map<const ServerConfigKey*, bool> seen;
    for (const std::string& assignment : options.assignments) {
        const auto equals = assignment.find('=');
        if (equals == std::string::npos) {
            errors.push_back("\"" + OneLine(assignment) + "\" is not KEY=VALUE.");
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
    const bool user = store->WriteProfileString(kCredentialsSection, "ZNOUserName",
                                                Utf8FromWindows1252(config.m_strZNOUsername));
    const bool password =
        WriteProtectedProfileString(*store, *protector, kCredentialsSection, "ZNOPassword",
                                    Utf8FromWindows1252(config.m_strZNOPassword));
    return user && password;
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
            return ReportCliError(streams, kCliRefused,
                                  "No ZNO password on standard input; nothing was changed.");
        const ServerConfigKey* key = FindServerConfigKey("ZNOPassword");
        pairs.emplace_back(key, std::move(*password));
    }

    // All or nothing: every value is checked before the file is read or written.
    std::vector<NewValue> values;
    bool refused = false;
    for (const auto& [key, text] : pairs) {
        std::string refusal;
        if (std::optional<NewValue> value = parseValue(*key, text, refusal)) {
            values.push_back(std::move(*value));
        } else {
            const std::string shown = IsPasswordKey(*key) ? kMaskedPassword : OneLine(text);
            ReportCliError(streams, kCliRefused,
                           std::string(key->name) + "=" + shown + ": " + refusal);
            refused = true;
        }
    }
    if (refused)
        return kCliRefused;

    OpenedFile opened = openFile(options.file);
    const bool creating = opened.status == ReadFileResult::Status::Missing && options.create;
    if (opened.status == ReadFileResult::Status::Missing && !options.create)
        return ReportCliError(streams, kCliFileError,
                              opened.reason + " Use --create to make it with the default values.");
    if (opened.status == ReadFileResult::Status::Failed)
        return ReportCliError(streams, kCliFileError, opened.reason);

    // A new file starts from the record the desktop tool starts with.
    const ServerConfig current = creating ? ServerConfig{} : ReadServerConfig(opened.file);
    ServerConfig wanted = current;
    for (const NewValue& value : values)
        apply(value, wanted);

    bool credentialsChanged = false;
    if (creating) {
        if (wanted.m_strGameName.empty())
            return ReportCliError(streams, kCliRefused,
                                  std::string("GameName=: ") + kGameNameRefusal);
        // The same bytes the desktop tool's Save writes for this record.
        if (WriteResult written = WriteServerConfigFile(wanted, options.file); !written.ok)
            return ReportCliError(streams, kCliFileError, written.reason);
        for (const NewValue& value : values)
            credentialsChanged = credentialsChanged || isCredential(*value.key);
    } else {
        // Only the values named change; every other byte of the file stays, hand edits
        // included.
        for (const NewValue& value : values) {
            if (alreadyHolds(opened.file, current, value))
                continue;
            opened.file.setString(kServerConfigSection, value.key->name,
                                  WrittenValue(*value.key, wanted));
            credentialsChanged = credentialsChanged || isCredential(*value.key);
        }
        if (opened.file.changed()) {
            const WriteResult written = ReplaceFileAtomically(options.file, opened.file.bytes());
            if (!written.ok)
                return ReportCliError(streams, kCliFileError, written.reason);
        }
    }

    // Written in full, as Save writes it, but the game will not see all of it.
    for (const NewValue& value : values) {
        if (value.key->kind == Kind::Text && value.text.size() > kGameReadsChars)
            streams.err << "pyrelok32-cli: warning: " << value.key->name << ": "
                        << kLongerThanGameReads << "\n";
    }
    if (credentialsChanged && !storeCredentials(wanted, services))
        streams.err << "pyrelok32-cli: warning: the ZNO user name and password could not be "
                       "kept in the settings store.\n";
    streams.out << (creating || opened.file.changed() ? "changed" : "unchanged") << "\n";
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
