/*
 * Reports which games hold a lock, either all of them or those of the files asked about. RunStatus
 * first makes sure that the lock folder can be looked at, then lists the games, then looks up each
 * file. The answers are collected before any of them is printed, so a failed lookup ends with an
 * error and no partial report on standard output. The small helpers above it turn one lock holder
 * into a text line or a JSON object.
 */
#include "cli/StatusCommand.h"

#include "cli/Json.h"
#include "config/ConfigCheck.h"
#include "platform/GameLock.h"

#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <sys/stat.h>

namespace {

// "2026-12-18 23:40:00" in local time, or "2026-12-18T23:40:00Z"; "-" (null) when not known.
std::string timeText(std::int64_t unixTime, bool utc) {
    // Zero and negative times count as not known, so a lock without a start time does not show up
    // as 1970.
    if (unixTime <= 0)
        return "-";
    const std::time_t when = static_cast<std::time_t>(unixTime);
    std::tm parts{};
    // Both calls return null when the year does not fit std::tm. They fill the local parts and not
    // the C library's shared buffer.
    if ((utc ? ::gmtime_r(&when, &parts) : ::localtime_r(&when, &parts)) == nullptr)
        return "-";
    // The longer form takes 20 characters and the terminating null for a four-digit year, and even
    // a ten-digit year needs only 27 bytes.
    char text[32];
    std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// Falls back to the path when the lock holds no name from the start. The result refers into game,
// so it must not outlive it.
const std::string& givenFile(const GameLockHolder& game) {
    return game.file.empty() ? game.configPath : game.file;
}

// VisibleText is applied here and not in givenFile, because the JSON form needs the name
// unchanged.
std::string line(const GameLockHolder& game) {
    return std::to_string(game.pid) + "  " + timeText(game.sinceUnix, false) + "  " +
           VisibleText(givenFile(game));
}

// Tests the same bound as timeText, so that a start time of 0 becomes null in JSON and not the
// string "-".
Json since(const GameLockHolder& game) {
    return game.sinceUnix > 0 ? Json::String(timeText(game.sinceUnix, true)) : Json::Null();
}

// When no name was given at the start, "file" and "path" both come from configPath.
Json gameObject(const GameLockHolder& game) {
    return Json::Object()
        .add("pid", Json::Number(game.pid))
        .add("processGroup", Json::Number(game.processGroup))
        .add("file", Json::String(givenFile(game)))
        .add("path", Json::StringOrNull(game.configPath))
        .add("since", since(game));
}

} // namespace

int RunStatus(const StatusOptions& options, const CliStreams& streams, const GameLockPlace& place) {
    // Only the failure matters here and the folder itself is dropped. RunningGames returns a plain
    // list with no place for an error, so without this check a folder that cannot be read could
    // pass for one without games.
    if (const Result<std::string> folder = GameLockDirectory(place); !folder.ok)
        return ReportCliError(streams, kStatusUnknown, folder.reason);
    const std::vector<GameLockHolder> games = RunningGames(place);

    // file refers to a string in options.files, which outlives this list. An empty game means that
    // none runs, whether or not the file is there.
    struct Asked {
        const std::string& file;
        bool missing = false;
        std::optional<GameLockHolder> game;
    };
    std::vector<Asked> asked;
    bool allRun = true;
    for (const std::string& file : options.files) {
        Asked one{file, false, std::nullopt};
        struct stat info {};
        // stat follows links, so a link to nothing counts as missing too. That is no error: the
        // loop goes on to the next file, and the missing one brings the final status to 3.
        if (::stat(file.c_str(), &info) != 0) {
            one.missing = true;
            ReportCliNote(streams, "cannot read " + file + ": " + std::strerror(errno) +
                                       "; no game server runs with it");
        } else {
            const Result<std::optional<GameLockHolder>> found = FindGameLockHolder(file, place);
            if (!found.ok)
                return ReportCliError(streams, kStatusUnknown, found.reason);
            one.game = found.value;
        }
        // One file without a game settles the result: a running ffa.cfg keeps it true, then an
        // idle ctf.cfg makes it false for good. Without operands the loop never runs and the
        // status stays 0.
        allRun = allRun && one.game;
        asked.push_back(std::move(one));
    }

    if (options.json) {
        Json list = Json::Array();
        for (const GameLockHolder& game : games)
            list.push(gameObject(game));
        Json report = Json::Object().add("games", std::move(list));
        // "games" lists every game found even when files are named; "files" is added only for
        // operands.
        if (!options.files.empty()) {
            Json files = Json::Array();
            for (const Asked& one : asked) {
                Json entry = Json::Object()
                                 .add("file", Json::String(one.file))
                                 .add("running", Json::Bool(one.game.has_value()));
                if (one.game) {
                    entry.add("pid", Json::Number(one.game->pid))
                        .add("processGroup", Json::Number(one.game->processGroup))
                        .add("since", since(*one.game));
                }
                files.push(std::move(entry));
            }
            report.add("files", std::move(files));
        }
        streams.out << report.text(Json::Layout::Compact) << '\n';
    } else if (options.files.empty()) {
        for (const GameLockHolder& game : games)
            streams.out << line(game) << '\n';
        if (games.empty())
            streams.out << "No game server runs.\n";
    } else {
        for (const Asked& one : asked) {
            // A missing file gets no line here, since its note has already gone out during the
            // lookup.
            if (one.game)
                streams.out << line(*one.game) << '\n';
            else if (!one.missing)
                streams.out << "No game server runs with " << VisibleText(one.file) << ".\n";
        }
    }
    streams.out.flush();
    return allRun ? kCliSuccess : kStatusNotRunning;
}

int RunStatus(const StatusOptions& options, const CliStreams& streams) {
    return RunStatus(options, streams, ThisUsersGameLockPlace());
}

// The status numbers in this text are typed out, so they must be changed together with
// kStatusNotRunning and kStatusUnknown.
std::string StatusHelp() {
    return "Lists the games that run with a configuration file, whichever tool started them\n"
           "(run, run --foreground, a service, the desktop tool's Run), from the locks their\n"
           "processes hold (see run --help): one line each,\n"
           "  <pid>  <since, local time>  <the file as it was given at the start>\n"
           "or \"No game server runs.\" The pid is the process that holds the lock, the one run\n"
           "printed; stop signals its process group. With FILE operands, the line of each FILE's\n"
           "game or \"No game server runs with FILE.\", and the status says whether all run.\n"
           "--json gives one object on one line:\n"
           "  {\"games\":[{\"pid\":1234,\"processGroup\":1234,\"file\":\"ffa.cfg\",\n"
           "   \"path\":\"/home/op/servers/ffa.cfg\",\"since\":\"2026-12-18T23:40:00Z\"}]}\n"
           "(\"path\" the file's absolute path after every link, \"since\" in UTC), with FILE\n"
           "operands also \"files\":[{\"file\":\"ffa.cfg\",\"running\":true,\"pid\":1234,...},\n"
           "{\"file\":\"ctf.cfg\",\"running\":false}] in the order given.\n"
           "\n"
           "Status (the LSB's): 0 a game runs with every FILE (without FILE: always); 3 one of\n"
           "them runs no game, or is not there (said on standard error); 4 the locks cannot be\n"
           "looked at.\n"
           "\n"
           "Examples:\n"
           "  pyrelok32-cli status\n"
           "  pyrelok32-cli status ~/servers/ffa.cfg || pyrelok32-cli run ~/servers/ffa.cfg";
}
