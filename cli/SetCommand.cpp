#include "cli/SetCommand.h"

#include "cli/ConfigFile.h"
#include "cli/Json.h"
#include "cli/UnifiedDiff.h"
#include "config/ConfigCheck.h"
#include "config/FileIo.h"
#include "config/SaveFolder.h"
#include "config/ServerConfigFile.h"
#include "config/Windows1252.h"
#include "platform/GameLock.h"
#include "platform/SecretPrompt.h"
#include "settings/ProtectedPassword.h"
#include "settings/QtSettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <istream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = ServerConfigKey::Kind;

// Whether the file already holds the value `wanted` has for `key` as the game reads it. A choice
// must hold the name itself: the reader takes every name but entry 0's as index 1, the game need
// not.
bool alreadyHolds(const ProfileFile& file, const ServerConfig& current, const ServerConfigKey& key,
                  const ServerConfig& wanted) {
    switch (key.kind) {
    case Kind::Text: {
        // The file's own text, not the reader's: a text longer than the game reads and one cut
        // to that length read alike, but are not the same value.
        const std::string_view name = key.name;
        const std::optional<std::string_view> raw =
            file.findRawStrings(kServerConfigSection, std::span(&name, 1)).front();
        const std::string& text = wanted.*key.text;
        if (!raw)
            return current.*key.text == text;
        return file.hasUtf8Bom() ? ReadsAsWindows1252(*raw, text) : *raw == text;
    }
    case Kind::Choice: {
        const auto text = file.findString(kServerConfigSection, key.name);
        return text && EqualsIgnoringAsciiCase(
                           *text, key.choice->names[static_cast<std::size_t>(wanted.*key.number)]);
    }
    case Kind::Integer:
    case Kind::Decimal:
    case Kind::Flag:
        return current.*key.number == wanted.*key.number;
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
    std::string_view text; // UTF-8
    std::size_t line = 0;  // in --from-file, from 1; 0 for the command line
};

// The assignments of the command line, then the KEY=VALUE lines of --from-file: blank lines
// and lines whose first character that is not a blank is "#" are skipped, a line's CR or LF end
// is not part of it. Walked, not listed: a file of short lines holds many.
struct Assignments {
    const std::vector<std::string>* commandLine = nullptr;
    std::string fromFileBytes;
    std::string fromFileName; // for messages: the file, or "(standard input)"

    template <class Visit> void forEach(Visit&& visit) const {
        for (const std::string& text : *commandLine)
            visit(Assignment{text, 0});
        const std::string_view bytes = fromFileBytes;
        std::size_t number = 0;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
            std::string_view line = bytes.substr(at, end - at);
            at = end + 1;
            ++number;
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            const std::size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos && line[first] != '#')
                visit(Assignment{line, number});
        }
    }

    // "" for the command line, else "FILE:LINE: ".
    std::string where(const Assignment& assignment) const {
        return assignment.line == 0 ? std::string()
                                    : fromFileName + ":" + std::to_string(assignment.line) + ": ";
    }
};

const ServerConfigKey& passwordKey() {
    const auto& keys = ServerConfigKeys();
    return *std::find_if(keys.begin(), keys.end(), IsPasswordKey);
}

// The key whose name a text starts with (after blanks), the longest such name, ignoring case;
// null for none.
const ServerConfigKey* keyAtStart(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    const ServerConfigKey* found = nullptr;
    for (const ServerConfigKey& key : ServerConfigKeys()) {
        const std::string_view name = key.name;
        if (text.size() >= name.size() &&
            EqualsIgnoringAsciiCase(text.substr(0, name.size()), name) &&
            (!found || name.size() > std::string_view(found->name).size()))
            found = &key;
    }
    return found;
}

// A KEY=VALUE without "=": a line of --from-file is never shown, as it may be the password
// with a wrong separator ("ZNOPassword:secret"); an argument is, unless it starts with the
// password's name.
std::string notAnAssignment(const Assignments& all, const Assignment& assignment) {
    const ServerConfigKey* key = keyAtStart(assignment.text);
    if (assignment.line != 0 || (key && IsPasswordKey(*key))) {
        return all.where(assignment) + (key ? std::string(key->name) + " is not given as KEY=VALUE."
                                            : std::string("The line is not KEY=VALUE."));
    }
    // Appended: GCC 12 at -O3 misreads "..." + a string as an overlapping copy.
    std::string error = "\"";
    error += assignment.text;
    error += "\" is not KEY=VALUE.";
    return error;
}

// A name that is no key: shown, unless it starts with the password's name ("ZNOPassword
// secret=..."), whose rest may be the password.
std::string noSuchKey(const Assignments& all, const Assignment& assignment, std::string_view name) {
    if (const ServerConfigKey* key = keyAtStart(name); key && IsPasswordKey(*key))
        return all.where(assignment) + key->name +
               " is followed by more than its name before \"=\".";
    return all.where(assignment) + "The server configuration file has no key \"" +
           std::string(name) + "\".";
}

// The command line's own faults, each reported as it is found: usage errors, nothing read or
// written yet. True when there were any.
bool reportUsageErrors(const SetOptions& options, const Assignments& all,
                       std::vector<std::pair<const ServerConfigKey*, std::string>>& pairs,
                       const CliStreams& streams) {
    bool any = false, none = true;
    const auto error = [&](const std::string& message) {
        ReportCliError(streams, kCliUsage, message);
        any = true;
    };
    std::map<const ServerConfigKey*, bool> seen;
    all.forEach([&](const Assignment& assignment) {
        none = false;
        const std::string where = all.where(assignment);
        const std::string_view text = assignment.text;
        const auto equals = text.find('=');
        if (equals == std::string::npos) {
            error(notAnAssignment(all, assignment));
            return;
        }
        const std::string_view name = text.substr(0, equals);
        const ServerConfigKey* key = FindServerConfigKey(std::string(name));
        if (!key) {
            error(noSuchKey(all, assignment, name));
            return;
        }
        if (IsPasswordKey(*key)) {
            error(where + key->name +
                  (where.empty() ? " is not taken from the command line, where other "
                                   "users can see it"
                                 : " is not taken from --from-file") +
                  "; give it on standard input with --password-stdin.");
            return;
        }
        if (seen[key]) {
            error(where + key->name + " is given more than once.");
            return;
        }
        seen[key] = true;
        pairs.emplace_back(key, std::string(text.substr(equals + 1)));
    });
    if (options.fromFile == "-" && options.passwordStdin)
        error("--from-file - and --password-stdin cannot both read standard input.");
    if (none && !options.passwordStdin)
        error("Nothing to set: give KEY=VALUE or --password-stdin.");
    return any;
}

std::string tooLong(const std::string& name) {
    return name + " is longer than " + std::to_string(kMaxSetInputBytes >> 20) +
           " MiB, more than set reads; nothing was changed.";
}

// At most kMaxSetInputBytes of standard input; more is refused.
Result<std::string> readBoundedInput(std::istream& in) {
    std::string bytes(kMaxSetInputBytes + 1, '\0');
    const std::streamsize got =
        in.rdbuf()->sgetn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
    if (bytes.size() > kMaxSetInputBytes)
        return Result<std::string>::Failure(tooLong("(standard input)"));
    return Result<std::string>::Success(std::move(bytes));
}

// At most kMaxSetInputBytes of a regular file or a pipe (as "<(...)" gives); more is refused.
// Opened without waiting, so that a FIFO with no writer reads as empty instead of hanging.
Result<std::string> readBoundedFile(const std::string& path) {
    using Read = Result<std::string>;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Read::Failure(errno == ENOENT
                                 ? MissingFileText(path)
                                 : "Could not read " + path + ": " + std::strerror(errno) + ".");
    struct stat st {};
    std::string bytes;
    std::string failure;
    if (::fstat(fd, &st) != 0)
        failure = "Could not read " + path + ": " + std::strerror(errno) + ".";
    else if (S_ISDIR(st.st_mode))
        failure = path + " is a folder, not a file.";
    else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        failure = path + " is not a regular file.";
    else if (S_ISFIFO(st.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        failure = "Could not read " + path + ": " + std::strerror(errno) + ".";
    while (failure.empty() && bytes.size() <= kMaxSetInputBytes) {
        char buffer[64 * 1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failure = "Could not read " + path + ": " + std::strerror(errno) + ".";
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failure.empty() && bytes.size() > kMaxSetInputBytes)
        failure = tooLong(path);
    return failure.empty() ? Read::Success(std::move(bytes)) : Read::Failure(failure);
}

// The assignments of the command line and of --from-file, read whole.
Result<Assignments> assignmentsOf(const SetOptions& options, std::istream& in) {
    Assignments all;
    all.commandLine = &options.assignments;
    if (options.fromFile.empty())
        return Result<Assignments>::Success(std::move(all));
    const bool standardInput = options.fromFile == "-";
    all.fromFileName = standardInput ? "(standard input)" : options.fromFile;
    Result<std::string> read =
        standardInput ? readBoundedInput(in) : readBoundedFile(options.fromFile);
    if (!read.ok)
        return Result<Assignments>::Failure(read.reason);
    all.fromFileBytes = std::move(read.value);
    return Result<Assignments>::Success(std::move(all));
}

// One line of standard input, without its line end, of at most kMaxSetInputBytes; a failure
// when there is none or it is longer.
Result<std::string> readPassword(const CliStreams& streams, SecretPrompt& prompt) {
    if (prompt.isTerminal()) {
        std::optional<std::string> typed = prompt.readSecret("ZNO password: ");
        if (typed)
            return Result<std::string>::Success(std::move(*typed));
    } else {
        std::string line;
        std::streambuf& in = *streams.in.rdbuf();
        bool ended = false;
        for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
            ended = true;
            if (c == '\n')
                break;
            if (line.size() == kMaxSetInputBytes)
                return Result<std::string>::Failure(
                    "The ZNO password on standard input is longer than " +
                    std::to_string(kMaxSetInputBytes >> 20) + " MiB; nothing was changed.");
            line += static_cast<char>(c);
        }
        if (line.ends_with('\r'))
            line.pop_back();
        if (ended)
            return Result<std::string>::Success(std::move(line));
    }
    return Result<std::string>::Failure("No ZNO password on standard input; nothing was changed.");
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

// Where the masked part of a line starts: the value of a line the reader takes as the
// password's, or would take so with a comment's ";" taken away (an old password kept in a
// comment); npos for a line shown whole. The reader's own rule for a key line, so that no
// spelling it reads as the password (a ^Z or blanks around the name) is shown.
std::size_t maskedFrom(std::string_view line) {
    std::size_t commentLength = 0;
    std::string_view text = line;
    while (const std::optional<std::string_view> comment = ProfileFile::commentTextOf(text)) {
        commentLength += text.size() - comment->size();
        text = *comment;
    }
    const std::optional<ProfileFile::KeyLine> key = ProfileFile::keyLineOf(text);
    if (!key || key->valueLength == 0 || !ProfileFile::sameName(key->name, passwordKey().name))
        return std::string_view::npos;
    return commentLength + key->valueBegin;
}

// Writes a line of the file as the diff prints it: in UTF-8 with control characters escaped, a
// password masked; a piece at a time, as a line may be most of the file.
void showDiffLine(std::string_view line, bool utf8, const DiffSink& out) {
    const std::size_t masked = maskedFrom(line);
    WriteVisibleText(line.substr(0, masked), utf8, out);
    if (masked != std::string_view::npos)
        out(kMaskedPassword);
}

// Writes the diff of the file as it was read and as it is now, its lines handed to `out`.
void writeDiff(const SetOptions& options, bool creating, const ProfileFile& file,
               const DiffSink& out) {
    std::vector<LineChange> changes;
    for (const ProfileFile::LineEdit& edit : file.lineEdits()) {
        LineChange change{edit.offset, edit.replacement ? 1u : 0u, edit.added};
        if (edit.replacement)
            change.added.push_back(*edit.replacement);
        changes.push_back(std::move(change));
    }
    const bool utf8 = file.hasUtf8Bom();
    const std::string name = VisibleText(options.file);
    WriteUnifiedDiff(
        creating ? "/dev/null" : name, name, creating ? "" : file.loadedText(), changes,
        [utf8](std::string_view line, const DiffSink& print) { showDiffLine(line, utf8, print); },
        out);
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

// The file's values before the run changed them, for --json: only those of the keys it writes,
// as a value of another key may be most of the file.
struct Before {
    bool creating;
    std::map<const ServerConfigKey*, std::optional<std::string>> written; // none when creating
    ServerConfig read;
};

// The diff and the word, or the JSON object, written as they are made: a diff may be as long
// as the file.
void printResult(const SetOptions& options, const CliStreams& streams, const Before& before,
                 const ProfileFile& file, bool changed) {
    if (!options.json) {
        if (options.diff)
            writeDiff(options, before.creating, file,
                      [&](std::string_view piece) { streams.out << piece; });
        streams.out << (changed ? "changed" : "unchanged") << "\n";
        return;
    }
    const ServerConfig readAfter = ReadServerConfig(file);
    Json changes = Json::Object();
    for (const ServerConfigKey& key : ServerConfigKeys()) {
        const auto written = before.written.find(&key);
        if (!before.creating && written == before.written.end())
            continue;
        const std::optional<std::string> was = before.creating ? std::nullopt : written->second;
        const std::optional<std::string> now = file.findString(kServerConfigSection, key.name);
        if (was == now)
            continue;
        changes.add(key.name, Json::Object()
                                  .add("before", valueJson(key, was, before.read))
                                  .add("after", valueJson(key, now, readAfter)));
    }
    Json result =
        Json::Object().add("changed", Json::Bool(changed)).add("keys", std::move(changes));
    if (options.diff)
        result.add("diff", Json::Streamed([&](const Json::Sink& sink) {
                       writeDiff(options, before.creating, file, sink);
                   }));
    result.write(streams.out, Json::Layout::Lines);
    streams.out << "\n";
}

} // namespace

int RunSet(const SetOptions& options, const CliStreams& streams, const SetServices& services) {
    Result<Assignments> assignments = assignmentsOf(options, streams.in);
    if (!assignments.ok)
        return ReportCliError(streams, kCliNoInput, assignments.reason);
    std::vector<std::pair<const ServerConfigKey*, std::string>> pairs;
    if (reportUsageErrors(options, assignments.value, pairs, streams))
        return kCliUsage;

    if (options.passwordStdin) {
        Result<std::string> password = readPassword(streams, services.prompt);
        if (!password.ok)
            return ReportCliError(streams, kCliNoInput, password.reason);
        pairs.emplace_back(&passwordKey(), std::move(password.value));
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
        const std::string shown = IsPasswordKey(*key) ? kMaskedPassword : text;
        ReportCliError(streams, kCliRefused,
                       std::string(key->name) + "=" + shown + ": " + value.reason);
        refused = true;
    }
    if (refused)
        return kCliRefused;
    // The values parsed are all that is needed of what was given.
    pairs.clear();
    assignments.value.fromFileBytes = {};

    // A new file's folders are made first, under the link rules every save follows; where the
    // folder is missing there is no file, so the new one needs its game name.
    const std::string folder = std::filesystem::path(options.file).parent_path();
    std::error_code unknown; // a folder that cannot be looked at is left for the read to report
    if (options.create && !options.check && !folder.empty() &&
        std::filesystem::status(folder, unknown).type() == std::filesystem::file_type::not_found) {
        if (std::none_of(values.begin(), values.end(),
                         [](const ConfigValue& v) { return IsRequiredKey(*v.key); }))
            return ReportCliError(streams, kCliRefused, kNewFileNeedsAName);
        if (const WriteResult made = MakeFoldersOf(options.file); !made.ok)
            return ReportCliError(streams, kCliCannotWrite, made.reason);
    }

    // One edit of the file as it was read; run again on a fresh read when someone who takes no
    // lock changed the file before it could be replaced.
    int status = kCliSuccess;
    bool credentialsChanged = false;
    ServerConfig wanted;
    std::optional<GameLockHolder> running; // the game running with the file changed
    // The diff needs no copy of the file: it keeps its loaded bytes beside its edits.
    Before before{false, {}, {}};
    const auto edit = [&](ProfileFile& file, bool exists) {
        const bool creating = !exists;
        credentialsChanged = false;
        const auto stop = [&](int why, std::string reason) {
            status = why;
            return WriteResult::Failure(std::move(reason));
        };
        if (creating && !options.create)
            return stop(kCliNoInput, MissingFileText(options.file) +
                                         " Use --create to make it with the default values.");
        // A new file starts from the record the desktop tool starts with.
        before = Before{creating, {}, creating ? ServerConfig{} : ReadServerConfig(file)};
        const ServerConfig& current = before.read;
        wanted = current;
        for (const ConfigValue& value : values)
            ApplyConfigValue(value, wanted);
        if (creating && wanted.m_strGameName.empty())
            return stop(kCliRefused, kNewFileNeedsAName);
        if (creating) {
            for (const ConfigValue& value : values)
                credentialsChanged = credentialsChanged || isCredential(*value.key);
            // The same bytes the desktop tool's Save writes for this record.
            WriteResult stored = StoreServerConfig(wanted, file);
            return stored.ok ? stored : stop(kCliCannotWrite, stored.reason);
        }
        // Only the values named change; every other byte of the file stays, hand edits
        // included.
        for (const ConfigValue& value : values) {
            const ServerConfigKey& key = *value.key;
            if (alreadyHolds(file, current, key, wanted))
                continue;
            if (options.json)
                before.written[value.key] = file.findString(kServerConfigSection, value.key->name);
            file.setString(kServerConfigSection, value.key->name, WrittenValue(*value.key, wanted));
            credentialsChanged = credentialsChanged || isCredential(*value.key);
        }
        // Looked up before the save replaces the file.
        running.reset();
        if (!options.check && file.changed()) {
            if (Result<std::optional<GameLockHolder>> holder = FindGameLockHolder(options.file);
                holder.ok)
                running = holder.value;
        }
        return WriteResult::Success();
    };

    WriteResult written;
    ProfileFile file;
    if (options.check) {
        // A preview writes nothing, makes no folder, and waits for no one.
        ReadFileResult read = ReadWholeFile(options.file);
        if (read.status == ReadFileResult::Status::Failed)
            return ReportCliError(streams, kCliNoInput, read.reason);
        const bool exists = read.status == ReadFileResult::Status::Read;
        if (exists)
            file = ProfileFile::fromBytes(std::move(read.bytes));
        if (const WriteResult edited = edit(file, exists); !edited.ok)
            return ReportCliError(streams, status, edited.reason);
        if (!before.creating && !wanted.m_strZNOPassword.empty())
            written.warning = PasswordExposureWarning(options.file);
    } else {
        // The file saved comes back, for the diff.
        written = EditServerConfigFile(options.file, edit, &file);
        if (!written.ok) {
            if (status == kCliSuccess)
                status = written.busy         ? kCliBusy
                         : written.unreadable ? kCliNoInput
                                              : kCliCannotWrite;
            return ReportCliError(streams, status, written.reason);
        }
    }
    if (!written.warning.empty())
        ReportCliWarning(streams, written.warning);

    // Written in full, as Save writes it, but the game will not see all of it.
    for (const ConfigValue& value : values) {
        if (value.key->kind == Kind::Text && (wanted.*value.key->text).size() > kTextReadLength)
            ReportCliWarning(streams, std::string(value.key->name) + ": " + kLongerThanGameReads);
    }
    if (!options.check && !options.noStore && credentialsChanged &&
        !storeCredentials(wanted, services))
        ReportCliWarning(streams, "the ZNO user name and password could not be kept in the "
                                  "settings store.");
    // A running game read its file when it started, and reads it again only at its next start.
    if (running)
        ReportCliNote(streams, "the game running with " + options.file + " (process " +
                                   std::to_string(running->pid) +
                                   ") reads the change at its next start");
    printResult(options, streams, before, file, before.creating || file.changed());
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
