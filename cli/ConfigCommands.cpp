/*
 * Shows, checks and sets the values of a server configuration file. Each command reads the whole
 * file into a ProfileFile, derives a ServerConfig record from it and works through the key table,
 * whose member pointers lead from a key to its field in the record. Text is Windows-1252 in the
 * file and the record, and UTF-8 on the streams, so values are converted on the way in and out.
 * Setting checks each value before it opens the file, then either writes a new file from a default
 * record or replaces single entries in the old bytes. Changed credentials are afterwards copied to
 * the settings store.
 */
#include "cli/ConfigCommands.h"

#include "cli/Json.h"
#include "cli/KeyTable.h"
#include "config/ConfigRules.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"
#include "config/Windows1252.h"
#include "platform/Directories.h"
#include "platform/SecretPrompt.h"
#include "settings/ProtectedPassword.h"
#include "settings/QtSettingsStore.h"

#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <ostream>

namespace {

using Kind = ServerConfigKey::Kind;

// The game reads every value into a buffer of 256 bytes.
constexpr std::size_t kGameReadsChars = 255;
// The mask has the same length for every password, so it does not show how long the real one is.
constexpr const char* kMaskedPassword = "********";

// The file, or the status and message that end the command.
struct OpenedFile {
    ReadFileResult::Status status = ReadFileResult::Status::Missing;
    ProfileFile file;
    std::string reason;
};

// A missing file keeps a status of its own because RunSet can turn it into a new file, while any
// other failure ends the command. `file` stays empty unless the status is Read.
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

// Decides both whether show prints a JSON value without quotes and whether check tests the text as
// an integer. A choice is held as a number too, but it is shown and checked by name, so it does
// not count here.
bool isNumber(const ServerConfigKey& key) {
    return key.kind == Kind::Integer || key.kind == Kind::Decimal || key.kind == Kind::Flag;
}

// A value as the desktop tool's form shows it after Open, in UTF-8.
std::string shownValue(const ServerConfigKey& key, const ServerConfig& config) {
    // The kind decides which member pointer may be followed: `text` for Text, `number` for the
    // other kinds.
    switch (key.kind) {
    case Kind::Text:
        return Utf8FromWindows1252(config.*key.text);
    case Kind::Choice:
        // The reader gives only 0 or 1.
        return Utf8FromWindows1252(key.choice->names[config.*key.number == 0 ? 0 : 1]);
    case Kind::Integer:
    case Kind::Decimal:
    case Kind::Flag:
        return std::to_string(config.*key.number);
    }
    return {};
}

// Recognises the key by the field it leads to, not by its name.
bool isPassword(const ServerConfigKey& key) {
    return key.text == &ServerConfig::m_strZNOPassword;
}

// An empty password is shown as empty: there is nothing to hide, and the operator learns that
// none is set.
std::string maskedIfPassword(const ServerConfigKey& key, std::string value) {
    return isPassword(key) && !value.empty() ? kMaskedPassword : value;
}

// Line breaks shown as \r and \n, so that a message stays on its line.
std::string oneLine(std::string_view text) {
    // A backslash in the text is not doubled, so the result is for reading and cannot be turned
    // back with certainty.
    std::string out;
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

} // namespace

// ---- show ----

int RunShow(const ShowOptions& options, const CliStreams& streams) {
    OpenedFile opened = openFile(options.file);
    if (opened.status != ReadFileResult::Status::Read)
        return ReportCliError(streams, kCliFileError, opened.reason);
    const ServerConfig config = ReadServerConfig(opened.file);
    const auto& keys = ServerConfigKeys();
    // The order holds indexes into the key table, so keys[order[n]] is the key printed at position
    // n.
    const std::vector<std::size_t> order = KeysInFileOrder(opened.file);

    std::string out;
    if (options.json)
        out += "{\n";
    for (std::size_t n = 0; n < order.size(); ++n) {
        const ServerConfigKey& key = keys[order[n]];
        std::string value = shownValue(key, config);
        // Masking comes before the text and JSON formats part, so one test covers both.
        if (!options.showPassword)
            value = maskedIfPassword(key, std::move(value));
        if (!options.json) {
            out += std::string(key.name) + "=" + value + "\n";
            continue;
        }
        out += "  " + JsonString(key.name) + ": " + (isNumber(key) ? value : JsonString(value));
        // JSON allows no comma after the last member, so the entry with n + 1 == order.size() ends
        // in a bare newline.
        out += n + 1 < order.size() ? ",\n" : "\n";
    }
    if (options.json)
        out += "}\n";
    streams.out << out;
    return kCliSuccess;
}

// ---- check ----

namespace {

// The key points into the key table and must not be null: findingLine and findingsJson follow it
// without a test.
struct Finding {
    const ServerConfigKey* key;
    std::string value; // UTF-8, the password masked
    std::string message;
};

// What the pages refuse when the file is opened and the user leaves a page or saves. The
// integer text rule never refuses here: a page shows the number read, in decimal.
std::optional<std::string> formRefusal(const ServerConfigKey& key, const ServerConfig& config) {
    // The rules look at the record, not at the file's text, so a key missing from the file is
    // judged by its default. A key without limits may hold any number.
    if (key.limits && !InRange(config.*key.number, *key.limits))
        return FormatRangeRefusal(*key.limits);
    if (key.text == &ServerConfig::m_strGameName && config.m_strGameName.empty())
        return std::string(kGameNameRefusal);
    return std::nullopt;
}

std::string joinedChoices(const ServerConfigKey& key) {
    const auto& names = key.choice->names;
    return "\"" + Utf8FromWindows1252(names[0]) + "\", \"" + Utf8FromWindows1252(names[1]) + "\"";
}

// Where the game will not read what the file holds. `text` is the value as the file has it.
std::vector<std::string> gameReadWarnings(const ServerConfigKey& key, const std::string& text,
                                          const ServerConfig& config) {
    // The tests are independent, so one value can collect several warnings: a word of 300 letters
    // in a flag key is both too long and not an integer.
    std::vector<std::string> warnings;
    // The size counts Windows-1252 bytes, one per character: 255 passes and 256 warns, because the
    // buffer also needs room for the terminating zero.
    if (text.size() > kGameReadsChars)
        warnings.push_back("longer than the 255 characters the game reads");
    if (key.kind == Kind::Choice) {
        const auto& names = key.choice->names;
        // An unknown name has to be caught in the text. The reader turns it into index 1, so the
        // record alone looks like a valid choice.
        if (!EqualsIgnoringAsciiCase(text, names[0]) && !EqualsIgnoringAsciiCase(text, names[1]))
            warnings.push_back(std::string("no ") + key.choice->listName +
                               " of that name; the names are " + joinedChoices(key));
    }
    if (isNumber(key)) {
        // The number comes from the record, so the operator learns what the text was taken for. A
        // flag read as 2 gives "a flag is 0 or 1; the game reads 2".
        const std::string readAs = "the game reads " + std::to_string(config.*key.number);
        if (!ParseIntegerText(text))
            warnings.push_back("not an integer; " + readAs);
        else if (key.kind == Kind::Flag && config.*key.number != 0 && config.*key.number != 1)
            warnings.push_back("a flag is 0 or 1; " + readAs);
    }
    return warnings;
}

std::string findingLine(const Finding& f) {
    return std::string(f.key->name) + "=" + oneLine(f.value) + ": " + f.message;
}

void printFindings(const std::vector<Finding>& findings, std::ostream& out, const char* prefix) {
    for (const Finding& f : findings)
        out << prefix << findingLine(f) << "\n";
}

// Used by RunCheck and FormRefusalLines, so both apply the same rules. The values are not masked
// here: formRefusal refuses only numbers with limits and an empty game name, so the password does
// not reach this list. A new rule for the password would have to mask it.
std::vector<Finding> formProblems(const ServerConfig& config,
                                  const std::vector<std::size_t>& order) {
    std::vector<Finding> problems;
    for (const std::size_t index : order) {
        const ServerConfigKey& key = ServerConfigKeys()[index];
        if (auto refusal = formRefusal(key, config))
            problems.push_back({&key, shownValue(key, config), std::move(*refusal)});
    }
    return problems;
}

// The closing bracket is indented by two spaces and has no newline after it, because RunCheck
// places the array inside its own object and adds the comma or the final brace itself.
std::string findingsJson(const std::vector<Finding>& findings) {
    if (findings.empty())
        return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        out += "    {\"key\": " + JsonString(f.key->name) + ", \"value\": " + JsonString(f.value) +
               ", \"message\": " + JsonString(f.message) + "}";
        out += i + 1 < findings.size() ? ",\n" : "\n";
    }
    return out + "  ]";
}

} // namespace

// Looks at the file in two ways: the record holds the values as they are read, while `texts` holds
// the text the file has for each key, or nothing. Both are reached from the same table index.
// Problems come from the record alone, warnings from comparing the text with the record.
int RunCheck(const CheckOptions& options, const CliStreams& streams) {
    const OpenedFile opened = openFile(options.file);
    if (opened.status != ReadFileResult::Status::Read)
        return ReportCliError(streams, kCliFileError, opened.reason);
    const ServerConfig config = ReadServerConfig(opened.file);
    const auto& keys = ServerConfigKeys();

    const std::vector<std::optional<std::string>> texts = FindServerConfigTexts(opened.file);
    const std::vector<std::size_t> order = KeysInFileOrder(opened.file);
    const std::vector<Finding> problems = formProblems(config, order);
    std::vector<Finding> warnings;
    for (const std::size_t index : order) {
        const ServerConfigKey& key = keys[index];
        // A missing key is read as its default, which is no surprise to the game.
        const std::optional<std::string>& text = texts[index];
        if (!text)
            continue;
        // The password can get here by being longer than 255 characters, so its value is masked
        // before it goes into the finding.
        for (std::string& message : gameReadWarnings(key, *text, config))
            warnings.push_back(
                {&key, maskedIfPassword(key, Utf8FromWindows1252(*text)), std::move(message)});
    }

    if (options.json) {
        streams.out << "{\n  \"problems\": " << findingsJson(problems)
                    << ",\n  \"warnings\": " << findingsJson(warnings) << "\n}\n";
    } else {
        printFindings(problems, streams.out, "");
        printFindings(warnings, streams.err, "pyrelok32-cli: warning: ");
    }
    return problems.empty() ? kCliSuccess : kCliRefused;
}

// Gives the lines RunCheck prints as problems, for a file that is already in memory. Warnings are
// left out, and an empty list means that the form refuses nothing.
std::vector<std::string> FormRefusalLines(const ProfileFile& file) {
    std::vector<std::string> lines;
    for (const Finding& f : formProblems(ReadServerConfig(file), KeysInFileOrder(file)))
        lines.push_back(findingLine(f));
    return lines;
}

// ---- set ----

namespace {

constexpr const char* kCredentialsSection = "Settings";

// The Windows-1252 bytes of command-line text, or why it has none.
struct AnsiText {
    std::optional<std::string> bytes;
    std::string refusal;
};

// Gives the number of bytes in the sequence that starts at `at`, which must lie inside the text,
// or 0 when a stray continuation byte, the end of the text or a wrong following byte breaks it.
// For "é", the bytes C3 A9, the lead C3 is below E0, so the length is 2, and A9 has the top bits
// 10 that a following byte needs.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead >= 0x80 && lead < 0xC0)
        return 0;
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

AnsiText toAnsi(std::string_view utf8) {
    // The core's conversion puts "?" for what Windows-1252 cannot hold; converting back shows
    // where that happened.
    std::string ansi = Windows1252FromUtf8(utf8);
    const std::string back = Utf8FromWindows1252(ansi);
    if (back == utf8)
        return {std::move(ansi), {}};
    // The first byte that differs marks the character that was lost. For "aж" the way back gives
    // "a?": the texts part at index 1, the sequence D0 B6 there is 2 bytes long, and the refusal
    // names "ж". A length of 0 means that the input itself was malformed.
    std::size_t at = 0;
    while (at < utf8.size() && at < back.size() && utf8[at] == back[at])
        ++at;
    const std::size_t length = utf8SequenceLength(utf8, at);
    if (length == 0)
        return {std::nullopt, "the text is not valid UTF-8"};
    return {std::nullopt, "the file's text is Windows-1252, which has no \"" +
                              std::string(utf8.substr(at, length)) + "\""};
}

// One value to set: the key and the field's new content.
struct NewValue {
    const ServerConfigKey* key;
    std::string text;        // Text: Windows-1252
    std::int32_t number = 0; // Choice (index), Integer, Flag
};

// The value, or the reason it is refused.
std::optional<NewValue> parseValue(const ServerConfigKey& key, const std::string& value,
                                   std::string& refusal) {
    // On success the field that fits the key's kind is filled and the other keeps its empty or
    // zero value. On a refusal `refusal` holds only the reason; RunSet puts the key and the value
    // before it.
    NewValue parsed{&key, {}, 0};
    switch (key.kind) {
    case Kind::Text: {
        // The conversion comes first because the tests after it look at the bytes that would be
        // stored.
        AnsiText ansi = toAnsi(value);
        if (!ansi.bytes) {
            refusal = ansi.refusal;
            return std::nullopt;
        }
        if (!IsWritableValue(*ansi.bytes)) {
            refusal = "a line break cannot be stored in the file";
            return std::nullopt;
        }
        if (key.text == &ServerConfig::m_strGameName && ansi.bytes->empty()) {
            refusal = kGameNameRefusal;
            return std::nullopt;
        }
        parsed.text = std::move(*ansi.bytes);
        return parsed;
    }
    case Kind::Choice: {
        const auto& names = key.choice->names;
        // Letter case does not matter, and only the index is kept, not the spelling that was
        // typed.
        for (const std::int32_t index : {0, 1}) {
            if (EqualsIgnoringAsciiCase(value, names[static_cast<std::size_t>(index)])) {
                parsed.number = index;
                return parsed;
            }
        }
        refusal = std::string("the ") + key.choice->listName + " is one of " + joinedChoices(key);
        return std::nullopt;
    }
    case Kind::Integer:
    case Kind::Decimal: {
        const std::optional<std::int32_t> number = ParseIntegerText(value);
        if (!number) {
            refusal = kIntegerRefusal;
            return std::nullopt;
        }
        // The range can be tested only once the text has proved to be an integer, so a value that
        // fails both is refused as no integer.
        if (key.limits && !InRange(*number, *key.limits)) {
            refusal = FormatRangeRefusal(*key.limits);
            return std::nullopt;
        }
        parsed.number = *number;
        return parsed;
    }
    case Kind::Flag:
        // The flag is compared as text, so "01" is refused although it has the value 1.
        if (value != "0" && value != "1") {
            refusal = "a flag is 0 or 1";
            return std::nullopt;
        }
        parsed.number = value == "1" ? 1 : 0;
        return parsed;
    }
    return std::nullopt;
}

// A choice is stored by its index, so it goes to the number field together with the integers and
// flags.
void apply(const NewValue& value, ServerConfig& config) {
    if (value.key->kind == Kind::Text)
        config.*value.key->text = value.text;
    else
        config.*value.key->number = value.number;
}

// Whether the file already holds `value` as the game reads it. A choice must hold the name
// itself: the reader takes every name but entry 0's as index 1, the game need not.
bool alreadyHolds(const ProfileFile& file, const ServerConfig& current, const NewValue& value) {
    // A text or number key missing from the file is read as its default, so setting it to that
    // default counts as held and adds no entry. A missing choice has no text to compare, does not
    // count as held and gets written.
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

// A change to either of these two keys makes RunSet store both of them.
bool isCredential(const ServerConfigKey& key) {
    return key.text == &ServerConfig::m_strZNOUsername || isPassword(key);
}

// The command line's own faults: status 2, nothing read or written yet.
std::vector<std::string>
usageErrors(const SetOptions& options,
            std::vector<std::pair<const ServerConfigKey*, std::string>>& pairs) {
    // Faults are collected rather than ending at the first, so the operator sees them together.
    // Assignments without a fault go to `pairs` in the order given, even when others fail; the
    // caller may use them only if the returned list is empty.
    std::vector<std::string> errors;
    std::map<const ServerConfigKey*, bool> seen;
    for (const std::string& assignment : options.assignments) {
        // The first "=" splits the assignment, so a value may contain more of them: "GameName=a=b"
        // sets GameName to "a=b".
        const auto equals = assignment.find('=');
        if (equals == std::string::npos) {
            errors.push_back("\"" + oneLine(assignment) + "\" is not KEY=VALUE.");
            continue;
        }
        const std::string name = assignment.substr(0, equals);
        const ServerConfigKey* key = FindKey(name);
        if (!key) {
            errors.push_back("The server configuration file has no key \"" + oneLine(name) + "\".");
            continue;
        }
        if (isPassword(*key)) {
            errors.push_back(std::string(key->name) +
                             " is not taken from the command line, where other users can see "
                             "it; give it on standard input with --password-stdin.");
            continue;
        }
        // The map is keyed by the table entry, so two names count as the same key if FindKey
        // resolves them to one entry. Looking up a new key inserts false, which lets the first use
        // pass.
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
    // A terminal is asked through the prompt, while piped input is read from the stream.
    if (prompt.isTerminal())
        return prompt.readSecret("ZNO password: ");
    std::string line;
    // An empty line is an empty password and not a missing one: "\n" gives an empty string, while
    // input that ends at once gives null.
    if (!std::getline(streams.in, line) && line.empty())
        return std::nullopt;
    // getline removes only the "\n", so input with "\r\n" line ends would otherwise leave a "\r"
    // in the password.
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

// As Save As keeps them: the user name, then the password protected for this user.
bool storeCredentials(const ServerConfig& config, const SetServices& services) {
    // Both entries are written from the record even if only one changed, so the store ends up with
    // the pair that the file holds.
    const std::unique_ptr<SettingsStore> store = services.openStore();
    const std::unique_ptr<PasswordProtector> protector = services.openProtector();
    if (!store || !protector)
        return false;
    const bool user = store->WriteProfileString(kCredentialsSection, "ZNOUserName",
                                                Utf8FromWindows1252(config.m_strZNOUsername));
    const bool password =
        WriteProtectedProfileString(*store, *protector, kCredentialsSection, "ZNOPassword",
                                    Utf8FromWindows1252(config.m_strZNOPassword));
    // Each result is taken before the two are combined, so a failed write of the user name does
    // not skip the password.
    return user && password;
}

} // namespace

// The steps run from cheap to lasting: the command line, the password, the values, then the file
// and last the settings store. A fault in one of the first three returns before the file is
// opened, so the order must stay if a refusal is to leave everything as it was.
int RunSet(const SetOptions& options, const CliStreams& streams, const SetServices& services) {
    std::vector<std::pair<const ServerConfigKey*, std::string>> pairs;
    const std::vector<std::string> errors = usageErrors(options, pairs);
    for (const std::string& error : errors)
        ReportCliError(streams, kCliUsage, error);
    if (!errors.empty())
        return kCliUsage;

    // The password is asked for only after the command line has passed, so a mistyped key does not
    // cost the operator a prompt. It then joins the other pairs and goes through the same checks.
    if (options.passwordStdin) {
        std::optional<std::string> password = readPassword(streams, services.prompt);
        if (!password)
            return ReportCliError(streams, kCliRefused,
                                  "No ZNO password on standard input; nothing was changed.");
        // The key table must contain this name, because the key is followed below without a test.
        const ServerConfigKey* key = FindKey("ZNOPassword");
        pairs.emplace_back(key, std::move(*password));
    }

    // All or nothing: every value is checked before the file is read or written.
    std::vector<NewValue> values;
    bool refused = false;
    // The loop goes on after a refusal so that each bad value is reported in one run. The message
    // shows the value as typed, except for the password.
    for (const auto& [key, text] : pairs) {
        std::string refusal;
        if (std::optional<NewValue> value = parseValue(*key, text, refusal)) {
            values.push_back(std::move(*value));
        } else {
            const std::string shown = isPassword(*key) ? kMaskedPassword : oneLine(text);
            ReportCliError(streams, kCliRefused,
                           std::string(key->name) + "=" + shown + ": " + refusal);
            refused = true;
        }
    }
    if (refused)
        return kCliRefused;

    OpenedFile opened = openFile(options.file);
    // With --create and a file that exists, the file is edited like any other; it is not started
    // afresh.
    const bool creating = opened.status == ReadFileResult::Status::Missing && options.create;
    if (opened.status == ReadFileResult::Status::Missing && !options.create)
        return ReportCliError(streams, kCliFileError,
                              opened.reason + " Use --create to make it with the default values.");
    if (opened.status == ReadFileResult::Status::Failed)
        return ReportCliError(streams, kCliFileError, opened.reason);

    // A new file starts from the record the desktop tool starts with.
    const ServerConfig current = creating ? ServerConfig{} : ReadServerConfig(opened.file);
    // `current` stays as it was read, for alreadyHolds to compare with, while `wanted` supplies
    // what is written to the file and to the settings store.
    ServerConfig wanted = current;
    for (const NewValue& value : values)
        apply(value, wanted);

    bool credentialsChanged = false;
    if (creating) {
        // parseValue has already refused an explicit empty name. This catches a new file for which
        // no GameName was given while the default record has none, and it does so before a folder
        // is made.
        if (wanted.m_strGameName.empty())
            return ReportCliError(streams, kCliRefused,
                                  std::string("GameName=: ") + kGameNameRefusal);
        // A new server's folder (~/servers on a new account) is made for it, for this account
        // alone.
        if (const std::string folder = std::filesystem::path(options.file).parent_path();
            !folder.empty()) {
            // A bare file name has an empty parent path and needs no folder. MakeDirectories
            // returns the reason of a failure, or an empty string.
            if (const std::string failure = MakeDirectories(folder); !failure.empty())
                return ReportCliError(streams, kCliFileError, failure);
        }
        // The same bytes the desktop tool's Save writes for this record.
        if (WriteResult written = WriteServerConfigFile(wanted, options.file); !written.ok)
            return ReportCliError(streams, kCliFileError, written.reason);
        // There are no old values to compare with, so each credential named counts as changed.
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
        // If the file already held each value, nothing is written and the file is left untouched.
        if (opened.file.changed()) {
            const WriteResult written = ReplaceFileAtomically(options.file, opened.file.bytes());
            if (!written.ok)
                return ReportCliError(streams, kCliFileError, written.reason);
        }
    }

    // Written in full, as Save writes it, but the game will not see all of it.
    for (const NewValue& value : values) {
        // This looks at the values named on this run, so a long value is reported again even if
        // the file already held it.
        if (value.key->kind == Kind::Text && value.text.size() > kGameReadsChars)
            streams.err << "pyrelok32-cli: warning: " << value.key->name
                        << ": longer than the 255 characters the game reads\n";
    }
    // The file has been written by now, so a failure of the settings store is only a warning and
    // the command still succeeds.
    if (credentialsChanged && !storeCredentials(wanted, services))
        streams.err << "pyrelok32-cli: warning: the ZNO user name and password could not be "
                       "kept in the settings store.\n";
    // `creating` is tested first because `opened.file` was never filled for a new file and cannot
    // tell whether one was written.
    streams.out << (creating || opened.file.changed() ? "changed" : "unchanged") << "\n";
    return kCliSuccess;
}

// Supplies the real prompt, store and protector. The last two are passed as functions, so neither
// is opened unless a credential changed, and the prompt is a local that lives until the inner call
// returns.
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
