// pyrelok32-cli: the server configuration file, its rules and the game's start, for the shell.

#include "cli/CheckCommand.h"
#include "cli/DoctorCommand.h"
#include "cli/KeyDocs.h"
#include "cli/RegisterGameCommand.h"
#include "cli/RunCommand.h"
#include "cli/SetCommand.h"
#include "cli/ShowCommand.h"
#include "cli/StatusCommand.h"
#include "cli/StopCommand.h"
#include "config/ConfigCheck.h"
#include "config/ServerConfigFile.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>

namespace {

// Stands first in the footer of the top-level help. The empty line that ends it keeps the exit
// status table, which main joins on directly, apart from the last example.
constexpr const char* kExamples = R"(Examples:
  pyrelok32-cli set ffa.cfg --create GameName="Friday FFA" MaxPlayers=12 ScriptName=Anarchy
  pyrelok32-cli set ffa.cfg ZNOUsername=op --password-stdin < password.txt
  pyrelok32-cli set ffa.cfg --check --diff HostPort=2300
  pyrelok32-cli check ffa.cfg
  pyrelok32-cli show ffa.cfg --json
  pyrelok32-cli register-game ~/Varnock3
  pyrelok32-cli doctor
  pyrelok32-cli run ffa.cfg --foreground
  pyrelok32-cli status
  pyrelok32-cli stop ffa.cfg

)";

// Printed in two places, after the examples in the top-level help and at the end of the help of
// run, so the wording has to make sense in both.
constexpr const char* kExitStatus = R"(Exit status (those of sysexits.h):
  0   success
  64  usage error: a wrong command line, an unknown command or key, a malformed KEY=VALUE
  65  refused data: values the form refuses, check found problems, run refused the file (it
      does not pass check, or its path would reach the game as another file)
  66  an input file missing or unreadable
  69  the game not found or it cannot be started (doctor: a FAIL line stops run)
  73  a file cannot be written
  75  busy or already running: another save of the file held it for five seconds (set), a
      game started with the file runs, the game's window is open
With run --foreground, once the game has started, its own exit status (128 + N when signal N
ends it). status FILE...: 3 when a game does not run with one of them, 4 when the locks cannot
be looked at (the LSB's).)";

// In the footer of run this stands between RunHelp() and RunExamples(), with the exit status table
// last. Its final empty line separates it from the examples, as main adds no line end between the
// two.
constexpr const char* kRunForegroundHelp = R"(With --foreground (for systemd or a script):
  The game runs as a child, in a process group of its own. SIGTERM or SIGINT asks it to stop
  as a Windows console program understands: SIGINT to its group, which Wine gives it as Ctrl+C.
  Still running after --stop-timeout seconds, it gets SIGTERM (which ends a Windows program at
  once), and 5 s later SIGKILL. SIGHUP is passed on unchanged. The processes the game started
  in its group get the same; Wine's own wineserver and services, which other servers of the
  prefix share, get none. When the game ends by itself, what it left in its group is stopped
  the same way. One line each on standard error (the journal) tells the start (pid, command),
  every step of a stop, and the end.
  Status: the game's own exit status once it has started, also when it ends on Ctrl+C; 128 + N
  when signal N ends it (143 after SIGTERM, 137 after SIGKILL); 64-75 (above) only when
  pyrelok32-cli itself fails before the game starts (below).

Services (systemd --user):
  sudo loginctl enable-linger "$USER"                  # keep the user's services running
  systemctl --user enable --now pyrelok32-server@ffa   # runs ~/servers/ffa.cfg
  A game that fails is restarted 10 s later, and started at most 5 times in 10 minutes (the
  first start and 4 restarts); pyrelok32-cli's own failures (64-75) are not restarted.
  pyrelok32-server@.service wants pyrelok32-wineserver.service, which keeps the prefix's
  wineserver and Wine's services running on its own, so that stopping one server never stops
  them under another.
  WINEPREFIX (default ~/.wine) must be the same for both: set it once for all the user's
  services in ~/.config/environment.d/wine.conf (WINEPREFIX=/home/op/.wine). The units set
  WINEDEBUG=-all; a drop-in gives an instance its own, or the X display it runs on:
    systemctl --user edit pyrelok32-server@ffa
      [Service]
      Environment=DISPLAY=:1 WINEDEBUG=fixme-all
  xvfb-run -a pyrelok32-cli run --foreground FILE gives the game a virtual display; xvfb-run
  does not pass SIGTERM on, so a unit that uses it needs KillMode=control-group, and the game
  then gets SIGTERM at once, without Ctrl+C.

)";

// The first word that is not an option names the command; one that names none is told as
// such, with the commands there are, instead of as a missing command.
bool reportUnknownCommand(const CLI::App& app, int argc, char** argv) {
    // argv[0] is the program's own name, so the search starts at 1. Options are stepped over one
    // word at a time, which works because the app itself has only flags: after --version, the next
    // word can only be a command. If the app were given an option with a separate value, that
    // value would be taken for the command here.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // An empty argument does not start with a dash, so it counts as the command word and is
        // reported as unknown.
        if (word.starts_with('-'))
            continue;
        std::string commands;
        bool known = false;
        // The empty filter makes CLI11 list every subcommand that was added. Without an argument,
        // get_subcommands gives only the parsed ones, and nothing has been parsed yet.
        for (const CLI::App* command : app.get_subcommands({})) {
            known = known || command->get_name() == word;
            commands += (commands.empty() ? "" : ", ") + command->get_name();
        }
        if (known)
            return false;
        // The word comes straight from the command line, so its control characters are turned into
        // escapes before they reach the terminal.
        std::cerr << "pyrelok32-cli: unknown command '" << VisibleText(word)
                  << "'; the commands are " << commands << "\n"
                  << "Run 'pyrelok32-cli --help' for more information.\n";
        return true;
    }
    // Only options were given, or nothing at all. That is left to app.parse, which answers --help
    // and --version and refuses a missing command.
    return false;
}

// How show and check print a value's control characters; --json keeps them exact.
constexpr const char* kEscapesHelp =
    "A value's control characters are printed as escapes, so that a file can never send the\n"
    "terminal a command: \\e for ESC, \\t, \\n and \\r, \\xNN for any other (NN in\n"
    "hexadecimal: \\x07, \\x7F, \\x9D), and \\\\ for a backslash where what follows would\n"
    "otherwise read as an escape. --json gives every value exactly.";

// The length the game reads, from the core's one constant.
const std::string kCheckHelp =
    "Problems (standard output, status 65): the form's three ranges (set --help lists them)\n"
    "and a game name that is not empty, with the form's own messages.\n"
    "Warnings (standard error, status unchanged), where the game will not read what the file\n"
    "holds: no [server config file] section; the section standing more than once (the game\n"
    "reads the first only; the lines are named); a key in the section the game does not know\n"
    "(a line cut short, a misspelt name; the nearest key it knows is named); a value longer\n"
    "than the " +
    std::to_string(kTextReadLength) +
    " characters the game reads; a choice name no list holds; an integer or flag\n"
    "that is not an integer; a number beyond 32 bits; a flag other than 0 or 1; a HostPort\n"
    "other than 1 to 65535 or 0; a file holding the ZNO password that every local user can\n"
    "read.\n";

} // namespace

// Declares the commands with their options, parses once, then runs the command that was named and
// returns its status. CLI11 holds references to the fields of the option structs and fills them
// during app.parse, so each struct has to outlive the parse, and what a field holds before it is
// the default.
int main(int argc, char** argv) {
    CLI::App app{"Edits and checks Varnock 3 server configuration files and starts the game's "
                 "dedicated server, without a display.",
                 "pyrelok32-cli"};
    app.set_version_flag("--version", std::string("pyrelok32-cli ") + PYRELOK32_VERSION);
    app.footer(std::string(kExamples) + kExitStatus);
    // Exactly one command: a command line with none fails in app.parse, so the tests at the end of
    // main can rely on one having been parsed.
    app.require_subcommand(1, 1);

    ShowOptions show;
    CLI::App* showCommand =
        app.add_subcommand("show", "Print the nineteen values as the game will read them.");
    showCommand->add_option("FILE", show.file, "The server configuration file.")->required();
    showCommand->add_flag("--json", show.json, "One JSON object, numbers as numbers.");
    showCommand->add_flag("--show-password", show.showPassword,
                          "Show the ZNO password instead of ********.");
    // One of the first two operands has to be a std::string, as two plain character pointers
    // cannot be added.
    showCommand->footer(std::string(kEscapesHelp) +
                        "\nExample:\n  pyrelok32-cli show ffa.cfg --json | jq -r .GameName");

    CheckOptions check;
    CLI::App* checkCommand = app.add_subcommand(
        "check", "Apply the form's rules to the file; one line per problem, status 65 if any.");
    checkCommand->add_option("FILE", check.file, "The server configuration file.")->required();
    checkCommand->add_flag("--json", check.json, "Problems and warnings as one JSON object.");
    checkCommand->footer(kCheckHelp + kEscapesHelp +
                         "\nExample:\n  pyrelok32-cli check ffa.cfg && pyrelok32-cli run ffa.cfg");

    SetOptions set;
    CLI::App* setCommand = app.add_subcommand(
        "set", "Change values by their key names, all or nothing; prints changed or unchanged.");
    setCommand->add_option("FILE", set.file, "The server configuration file.")->required();
    // Not required, so that a command line whose values come only from --from-file or
    // --password-stdin still parses.
    setCommand->add_option("KEY=VALUE", set.assignments, "Values to set, by file key name.");
    setCommand->add_flag("--create", set.create,
                         "Create a missing file from the default values first.");
    setCommand->add_flag("--password-stdin", set.passwordStdin,
                         "Read the ZNO password from standard input.");
    setCommand
        ->add_option("--from-file", set.fromFile,
                     "Read more KEY=VALUE lines from FILE, or standard input for -.")
        ->type_name("FILE|-");
    setCommand->add_flag("--check", set.check,
                         "Change nothing; say changed or unchanged as a real run would.");
    setCommand->add_flag("--diff", set.diff,
                         "Print a unified diff of the file's lines before and after.");
    setCommand->add_flag("--json", set.json,
                         "One JSON object: changed, and each key whose value changes.");
    setCommand->add_flag("--no-store", set.noStore,
                         "Keep the ZNO user name and password out of the settings store.");
    setCommand->footer(SetKeysHelp());

    // CLI11 hands a validator the option's text and takes an empty result as acceptance, any other
    // as the error message. Both --stop-timeout options share this one. Its own description is
    // empty, so the help shows just SECONDS as the type.
    const CLI::Validator wholeSeconds(
        [](std::string& value) -> std::string {
            int seconds = 0;
            const char* end = value.data() + value.size();
            const auto parsed = std::from_chars(value.data(), end, seconds);
            // Text without a leading number and a number past the range of int set ec: an empty
            // value, +5, 99999999999. Text after the digits leaves ptr short of end: 1.5 stops at
            // the dot, 10s at the s. -1 parses whole and fails the last test. 0 passes, which
            // leaves no wait between the two signals.
            if (parsed.ec != std::errc() || parsed.ptr != end || seconds < 0)
                return "not a whole number of seconds from 0 up: " + value;
            return {};
        },
        "");
    RunOptions run;
    CLI::App* runCommand = app.add_subcommand(
        "run", "Start the dedicated server with FILE, as the desktop tool's Run does.");
    runCommand->add_option("FILE", run.file, "The server configuration file.")->required();
    // The pointer is kept because the options below are tied to this flag by needs and excludes.
    CLI::Option* foreground =
        runCommand->add_flag("--foreground", run.foreground,
                             "Wait for the server, stop it cleanly on SIGTERM or SIGINT, end "
                             "with its exit status.");
    runCommand->add_flag("--dry-run", run.dryRun,
                         "Print the argument vector, one argument a line; start nothing.");
    runCommand
        ->add_option("--game-dir", run.gameDir,
                     "The game's directory, instead of the one looked up.")
        ->type_name("DIR");
    // needs makes --stop-timeout without --foreground a usage error, as only a run that waits for
    // the server has a stop to time. capture_default_str copies the value the field holds at this
    // point into the help, so the default is written in the options struct alone.
    runCommand
        ->add_option("--stop-timeout", run.stopTimeoutSeconds,
                     "Seconds the game has to end after Ctrl+C before SIGTERM.")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(wholeSeconds)
        ->needs(foreground);
    CLI::Option* attach = runCommand->add_flag(
        "--attach", run.attach, "Detached: give the game this terminal's output, not /dev/null.");
    CLI::Option* log = runCommand->add_option(
        "--log", run.logFile,
        "Detached: append the game's output to FILE, a file of yours (made with mode 0600).");
    // In CLI11 an exclusion holds in both directions, so these two statements cover all three
    // pairs of --attach, --log and --foreground. They come after the options are made because each
    // call needs the other option's pointer.
    log->type_name("FILE")->excludes(foreground);
    attach->excludes(log)->excludes(foreground);
    runCommand->footer(RunHelp() + "\n\n" + kRunForegroundHelp + RunExamples() + "\n\n" +
                       kExitStatus);

    StopOptions stop;
    CLI::App* stopCommand = app.add_subcommand(
        "stop", "End the game that runs with FILE, as run --foreground stops its own.");
    stopCommand->add_option("FILE", stop.file, "The server configuration file.")->required();
    // Unlike the option of the same name under run, this one needs no other flag, since stopping
    // is all the command does. The help shows the 10 seconds that StopOptions starts with.
    stopCommand
        ->add_option("--stop-timeout", stop.stopTimeoutSeconds,
                     "Seconds the game has to end after Ctrl+C before SIGTERM.")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(wholeSeconds);
    stopCommand->footer(StopHelp());

    StatusOptions status;
    CLI::App* statusCommand = app.add_subcommand(
        "status", "List the running games; with FILE, say whether a game runs with each.");
    // Not required: with no FILE the list stays empty, which asks for all running games.
    statusCommand->add_option("FILE", status.files, "Server configuration files.");
    statusCommand->add_flag("--json", status.json, "One JSON object on one line.");
    statusCommand->footer(StatusHelp());

    DoctorOptions doctor;
    CLI::App* doctorCommand =
        app.add_subcommand("doctor", "Tell what the game needs to start on this machine.");
    doctorCommand->add_flag("--json", doctor.json, "One JSON object.");
    doctorCommand->footer(DoctorHelp());

    RegisterGameOptions registerGame;
    CLI::App* registerGameCommand = app.add_subcommand(
        "register-game",
        "Register the game's folder DIR in the Wine prefix, as its installer does.");
    registerGameCommand
        ->add_option("DIR", registerGame.directory, "The folder that holds the game's Main.exe.")
        ->required();
    registerGameCommand->footer(RegisterGameHelp());

    // Has to come after the last add_subcommand, because the known names are read from app, and
    // before app.parse, which would otherwise report a mistyped command in its own words.
    if (reportUnknownCommand(app, argc, argv))
        return kCliUsage;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also throws for --help and --version, with exit code 0, and app.exit then prints
        // the text asked for. For real errors the library's own exit codes are dropped in favour
        // of kCliUsage, so that scripts see the documented status.
        if (error.get_exit_code() == 0) // --help, --version
            return app.exit(error);
        // The message can quote what was typed, as wholeSeconds does with a refused value, so it
        // is escaped like the unknown command above.
        std::cerr << "pyrelok32-cli: " << VisibleText(error.what()) << "\n"
                  << "Run 'pyrelok32-cli --help' for more information.\n";
        return kCliUsage;
    }

    const CliStreams streams{std::cout, std::cerr, std::cin};
    // A CLI::App converts to true once its command has been parsed. With exactly one command
    // required, the order of these tests does not matter.
    if (*showCommand)
        return RunShow(show, streams);
    if (*checkCommand)
        return RunCheck(check, streams);
    if (*setCommand)
        return RunSet(set, streams);
    if (*runCommand)
        return RunStartServer(run, streams);
    if (*stopCommand)
        return RunStop(stop, streams);
    if (*statusCommand)
        return RunStatus(status, streams);
    if (*registerGameCommand)
        return RunRegisterGame(registerGame, streams);
    // What remains when no test above holds is doctor. A new command needs its own test before
    // this line, or it would run doctor instead.
    return RunDoctor(doctor, streams);
}
