// The ZNO password: from standard input or the terminal only, into the file and, protected,
// into the settings store.
#include "cli/SetCommand.h"
#include "config/ConfigCheck.h"
#include "platform/SecretPrompt.h"
#include "settings/MemorySettingsStore.h"
#include "settings/ProtectedPassword.h"
#include "settings/QtSettingsStore.h"
#include "tests/cli/CliRunner.h"
#include "tests/config/TempDir.h"
#include "tests/settings/TempHome.h"
#include "tests/support/ChildProcess.h"

#include <QLockFile>
#include <QString>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Checks where the password ends up by looking at three places after each run: the saved file, the
// settings store under TempConfigHome, and what the command printed. The first tests start the
// real binary as a child process with a chosen standard input; the CliPasswordPrompt tests call
// RunSet in this process with a fake prompt, store and protector. The child tests share one store
// file, so the fixture removes it before each of them. The password holds a non-ASCII letter on
// purpose: its two UTF-8 bytes C3 A9 come back from the store, while the file holds the one
// Windows-1252 byte E9.
const std::string kPassword = "Zeta-9-s\xC3\xA9same"; // UTF-8, as typed

// The child and the QtSettingsStore objects here use this same file. Its absence after a run is
// how the tests tell that nothing was stored.
std::string storeFile() {
    return TempConfigHome() + "/Varnock Network/Pyrelok32.conf";
}

// The child protected the bytes and this process opens them, so a key that lived only in the
// child's memory would fail here. A missing entry and bytes that cannot be opened both compare
// unequal to kPassword.
std::optional<std::string> storedPassword() {
    QtSettingsStore store;
    const auto bytes = store.GetProfileBinary("Settings", "ZNOPassword");
    if (!bytes)
        return std::nullopt;
    return SodiumPasswordProtector().Unprotect(*bytes);
}

// The bytes go in as given, with no line end added, so each test chooses between "\n", "\r\n" and
// none at all.
CliRunOptions withInput(std::string input) {
    CliRunOptions options;
    options.input = std::move(input);
    return options;
}

class CliPassword : public ::testing::Test {
protected:
    // The store lies outside dir and outlives a test; left in place, it would spoil the checks
    // that no store was written. Removing a file that is not there is no error.
    void SetUp() override { std::filesystem::remove(storeFile()); }
    TempDir dir;
    // Has to stay below dir: members are initialised in the order they are declared, and this one
    // is built from dir.
    std::string path = dir.path("ffa.cfg");
};

TEST_F(CliPassword, ReachesTheFileAndTheProtectedStoreAsSaveAsKeepsThem) {
    // Only the first line counts, and its "\r\n" goes with the line end: a "\r" left in the
    // password would fail both comparisons below.
    const CliRun run =
        RunCli({"set", path, "--create", "GameName=A", "ZNOUsername=op", "--password-stdin"},
               withInput(kPassword + "\r\nthe next line is not read\n"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "changed\n");
    EXPECT_NE(readFile(path).find("\r\nZNOPassword=Zeta-9-s\xE9same\r\n"), std::string::npos);

    EXPECT_EQ(QtSettingsStore().GetProfileString("Settings", "ZNOUserName"), "op");
    EXPECT_EQ(storedPassword(), kPassword);
    // "Zeta" is the ASCII start of the password, the same bytes in UTF-8 and Windows-1252, so the
    // search finds clear text in either encoding.
    EXPECT_EQ(readFile(storeFile()).find("Zeta"), std::string::npos) << "clear text in the store";
    // The file dialog's folder is not the command line's to record.
    EXPECT_EQ(QtSettingsStore().GetProfileString("Settings", "Last Path", "none"), "none");
}

TEST_F(CliPassword, TheStoreIsWrittenOnlyWhenTheCredentialsChange) {
    ASSERT_EQ(RunCli({"set", path, "--create", "GameName=A", "--password-stdin"},
                     withInput(kPassword + "\n"))
                  .status,
              0);
    // With the store gone, a write by the next run shows as the file being there again. MaxPlayers
    // changes in that run, so the command does save the file and only the credentials are as
    // before.
    std::filesystem::remove(storeFile());
    const CliRun same =
        RunCli({"set", path, "--password-stdin", "MaxPlayers=10"}, withInput(kPassword + "\n"));
    EXPECT_EQ(same.out, "changed\n");
    EXPECT_FALSE(std::filesystem::exists(storeFile()));

    // A new user name alone stores both, as Save As does.
    EXPECT_EQ(RunCli({"set", path, "ZNOUsername=op2"}).out, "changed\n");
    EXPECT_EQ(QtSettingsStore().GetProfileString("Settings", "ZNOUserName"), "op2");
    // This run was given no password and the store had been removed, so the value can only have
    // come from the file, turned back from Windows-1252 to UTF-8.
    EXPECT_EQ(storedPassword(), kPassword);
}

TEST_F(CliPassword, NoStoreKeepsTheCredentialsInTheFileAlone) {
    const CliRun run = RunCli(
        {"set", path, "--create", "GameName=A", "ZNOUsername=op", "--password-stdin", "--no-store"},
        withInput(kPassword + "\n"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(readFile(path).find("\r\nZNOPassword=Zeta-9-s\xE9same\r\n"), std::string::npos);
    // A new user name alone would write the store, as the test above shows, so this run checks
    // that --no-store holds without --password-stdin too.
    EXPECT_EQ(RunCli({"set", path, "ZNOUsername=op2", "--no-store"}).out, "changed\n");
    EXPECT_FALSE(std::filesystem::exists(storeFile()));
}

TEST_F(CliPassword, NoInputOrAnUnstorablePasswordChangesNothing) {
    writeFile(path, "[server config file]\r\nGameName=A\r\nZNOPassword=old\r\n");
    const std::string before = readFile(path);
    struct Case {
        std::string input;
        int status;
        std::string err;
    };
    // Status 66 is for input that gives no usable line (none at all, or too long), 65 for a line
    // that was read but cannot be stored. The null case passes a length of 4 (a, null, b,
    // newline), because a plain literal would end at the null.
    const std::vector<Case> cases = {
        {"", 66, "No ZNO password on standard input; nothing was changed."},
        {"a\rb\n", 65, "ZNOPassword=********: a line break cannot be stored in the file"},
        {std::string("a\0b\n", 4), 65,
         "ZNOPassword=********: a null character cannot be stored in the file"},
        {"\xE2\x9C\x93\n", 65,
         "ZNOPassword=********: the file's text is Windows-1252, which has no \"\xE2\x9C\x93\""},
        // Read no further than the bound, however long the line.
        {std::string(kMaxSetInputBytes + 1, 'p') + "\n", 66,
         "The ZNO password on standard input is longer than 1 MiB; nothing was changed."},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli({"set", path, "--password-stdin"}, withInput(c.input));
        EXPECT_EQ(run.status, c.status);
        // The whole of stderr is compared, so a message that showed the refused value instead of
        // the mask would fail.
        EXPECT_EQ(run.err, "pyrelok32-cli: " + c.err + "\n");
    }
    // All the cases run on the same file, so one look after the loop catches a write by any of
    // them.
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(std::filesystem::exists(storeFile()));

    // An empty line is an empty password.
    EXPECT_EQ(RunCli({"set", path, "--password-stdin"}, withInput("\n")).out, "changed\n");
    // Unlike the first case, where input ended without a line, "\n" is a line of no characters:
    // the old value is replaced by an empty one.
    EXPECT_NE(readFile(path).find("ZNOPassword=\r\n"), std::string::npos);
}

// The settings store is locked by us, so the command waits in its store write: after it has
// read the password and written the file, before it ends. Its argument list and environment are
// read then.
TEST_F(CliPassword, NeverAppearsInTheArgumentListOrEnvironment) {
    writeFile(path, "[server config file]\r\nGameName=A\r\n");
    // The lock file is created in this folder, which need not exist yet when this test runs alone
    // or first.
    std::filesystem::create_directories(TempConfigHome() + "/Varnock Network");
    // QSettings takes a lock file of this name, the settings file's own plus ".lock", before it
    // writes. Holding it stops the child at that point.
    QLockFile lock(QString::fromStdString(storeFile() + ".lock"));
    ASSERT_TRUE(lock.lock());

    int in[2];
    // Close-on-exec keeps the write end out of the child; with a copy of it there, the child would
    // not see end of input when this process closes its own.
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    BackgroundChild cli({CliBinary(), "set", path, "--password-stdin"}, CliMachine().environment(),
                        "/dev/null", "/dev/null", in[0]);
    ::close(in[0]);
    // Checked before the waitpid below, where a pid of -1 would mean any child of this process.
    ASSERT_GT(cli.pid(), 0);
    const std::string line = kPassword + "\n";
    ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(in[1]);

    // The password showing up in the file is the sign that the command has read its input and
    // saved, so what follows looks at it in its store write. The wait looks every 5 ms for at most
    // 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readFile(path).find("Zeta") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int status = 0;
    // With WNOHANG, 0 means the child is still running, so its /proc entries below are those of a
    // live process. Had it ended, waitpid would have returned its pid.
    ASSERT_EQ(::waitpid(cli.pid(), &status, WNOHANG), 0)
        << "it ended without waiting for the store";
    const std::string proc = "/proc/" + std::to_string(cli.pid());
    const std::string cmdline = readFile(proc + "/cmdline"), env = readFile(proc + "/environ");
    // An empty read would let the searches below pass without having looked at anything.
    EXPECT_FALSE(cmdline.empty());
    EXPECT_EQ(cmdline.find("Zeta"), std::string::npos) << cmdline;
    EXPECT_EQ(env.find("Zeta"), std::string::npos);

    // Lets the store write go on. The exit status and the stored password then show that the
    // command was only waiting and lost nothing by it.
    lock.unlock();
    EXPECT_EQ(cli.wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(storedPassword(), kPassword);
}

// Stands for a terminal unless told otherwise, and keeps each prompt it was asked with. An answer
// left unset stands for end of input.
class FakePrompt final : public SecretPrompt {
public:
    bool terminal = true;
    std::optional<std::string> answer;
    std::vector<std::string> prompts;
    bool isTerminal() override { return terminal; }
    std::optional<std::string> readSecret(const std::string& prompt) override {
        prompts.push_back(prompt);
        return answer;
    }
};

// Makes protected bytes a test can recognise: "P:" and then the text backwards, so "pw" becomes P
// : w p. Clear text stored by mistake would not match.
class MarkingProtector final : public PasswordProtector {
public:
    std::optional<std::vector<std::uint8_t>> Protect(const std::string& clear) override {
        std::vector<std::uint8_t> bytes{'P', ':'};
        bytes.insert(bytes.end(), clear.rbegin(), clear.rend());
        return bytes;
    }
    // The tests compare the marked bytes themselves, so nothing has to be turned back.
    std::optional<std::string> Unprotect(const std::vector<std::uint8_t>&) override {
        return std::nullopt;
    }
};

// The command owns the store it opens; this one passes everything on to the test's.
class ForwardingStore final : public SettingsStore {
public:
    explicit ForwardingStore(MemorySettingsStore& target) : m_target(target) {}
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::optional<std::string>& def) override {
        return m_target.GetProfileString(section, entry, def);
    }
    bool WriteProfileString(const std::string& section, const std::optional<std::string>& entry,
                            const std::optional<std::string>& value) override {
        return m_target.WriteProfileString(section, entry, value);
    }
    std::uint32_t GetProfileInt(const std::string& section, const std::string& entry,
                                std::uint32_t def) override {
        return m_target.GetProfileInt(section, entry, def);
    }
    bool WriteProfileInt(const std::string& section, const std::string& entry,
                         std::int32_t value) override {
        return m_target.WriteProfileInt(section, entry, value);
    }
    bool WriteProfileBinary(const std::string& section, const std::string& entry,
                            const std::vector<std::uint8_t>& bytes) override {
        return m_target.WriteProfileBinary(section, entry, bytes);
    }
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& section,
                                                              const std::string& entry) override {
        return m_target.GetProfileBinary(section, entry);
    }

private:
    // Not owned. The target is a member of InProcess, so the tests can still read what was stored
    // once the command is done with its forwarder.
    MemorySettingsStore& m_target;
};

// One run of RunSet with fakes in place of the terminal, the store and the protector. The streams
// and the counter are not reset, so the tests make a new object for each run.
struct InProcess {
    FakePrompt prompt;
    MemorySettingsStore store;
    int storeOpened = 0;
    std::ostringstream out, err;
    // Differs from the typed answers, so the password in the file tells which source was read.
    std::istringstream in{"from standard input\n"};

    int run(const SetOptions& options) {
        const SetServices services{
            prompt,
            [this] {
                // Counted when the command calls the factory, not when the services are built, so
                // it shows whether the store was opened at all.
                ++storeOpened;
                return std::unique_ptr<SettingsStore>(std::make_unique<ForwardingStore>(store));
            },
            [] { return std::unique_ptr<PasswordProtector>(std::make_unique<MarkingProtector>()); },
        };
        return RunSet(options, {out, err, in}, services);
    }
};

TEST(CliPasswordPrompt, ATerminalIsAskedWithoutEchoInsteadOfRead) {
    TempDir dir;
    writeFile(dir.path("a.cfg"), "[server config file]\r\nGameName=A\r\n");
    SetOptions options;
    options.file = dir.path("a.cfg");
    options.passwordStdin = true;

    InProcess asked;
    asked.prompt.answer = "typed";
    EXPECT_EQ(asked.run(options), 0) << asked.err.str();
    EXPECT_EQ(asked.prompt.prompts, std::vector<std::string>{"ZNO password: "});
    EXPECT_EQ(asked.storeOpened, 1);
    EXPECT_NE(readFile(options.file).find("ZNOPassword=typed\r\n"), std::string::npos);

    InProcess piped;
    // Input that is no terminal: the prompt must stay unused and the line is taken from in,
    // without its newline.
    piped.prompt.terminal = false;
    EXPECT_EQ(piped.run(options), 0);
    EXPECT_TRUE(piped.prompt.prompts.empty());
    EXPECT_NE(readFile(options.file).find("ZNOPassword=from standard input\r\n"),
              std::string::npos);

    InProcess endOfInput; // Ctrl+D at the prompt
    // The answer is unset while the terminal is there. The status and message are those of empty
    // standard input.
    EXPECT_EQ(endOfInput.run(options), 66);
    EXPECT_EQ(endOfInput.err.str(),
              "pyrelok32-cli: No ZNO password on standard input; nothing was changed.\n");
}

TEST(CliPasswordPrompt, AStoreThatCannotBeWrittenIsAWarning) {
    TempDir dir;
    writeFile(dir.path("a.cfg"), "[server config file]\r\nGameName=A\r\n");
    SetOptions options;
    options.file = dir.path("a.cfg");
    options.assignments = {"ZNOUsername=op"};
    options.passwordStdin = true;

    InProcess stored;
    stored.prompt.answer = "pw";
    EXPECT_EQ(stored.run(options), 0);
    EXPECT_EQ(stored.store.GetProfileString("Settings", "ZNOUserName"), "op");
    EXPECT_EQ(stored.store.GetProfileBinary("Settings", "ZNOPassword"),
              (std::vector<std::uint8_t>{'P', ':', 'w', 'p'}));

    // The user name has to differ from the one just saved: unchanged credentials would not reach
    // the store, and there would be no warning to see.
    options.assignments = {"ZNOUsername=op2"};
    InProcess failing;
    failing.prompt.answer = "pw";
    failing.store.writable = false;
    // The file was saved, so the status stays 0 and "changed" is still printed; only stderr tells
    // of the store.
    EXPECT_EQ(failing.run(options), 0);
    EXPECT_EQ(failing.out.str(), "changed\n");
    EXPECT_EQ(failing.err.str(), "pyrelok32-cli: warning: the ZNO user name and password could "
                                 "not be kept in the settings store.\n");
}

// Every line the reader takes as the password's is masked in the diff, whatever its spelling,
// and so is an old password kept in a comment, whichever key the run changes.
TEST_F(CliPassword, NoLineThatHoldsAPasswordIsShownInADiff) {
    const std::vector<std::string> lines = {
        "\x1AZNOPassword=Secret-1",     // ^Z, which the reader trims, before the name
        " ZNOPassword\x1A\t= Secret-1", // blanks and ^Z around it
        "znopassword=Secret-1",         // the name in another letter case
        ";ZNOPassword=Secret-2",        // commented out
        "; ZNOPassword = Secret-2",     ";;\x1A ZNOPassword=Secret-2",
    };
    // The first two runs leave the password line alone, so the diff can only hold it as an
    // unchanged line; the last two set a new password. Each is tried as text and as JSON.
    const std::vector<std::vector<std::string>> runs = {
        {"--diff", "MaxPlayers=9"},
        {"--json", "--diff", "MaxPlayers=9"},
        {"--diff", "--password-stdin"},
        {"--json", "--diff", "--password-stdin"},
    };
    for (const std::string& line : lines) {
        for (const std::vector<std::string>& run : runs) {
            const std::string what = line + " " + run[0] + " " + run[1];
            writeFile(path, "[server config file]\r\nGameName=A\r\n" + line + "\r\nPPS=10\r\n");
            std::vector<std::string> arguments = {"set", path, "--check"};
            arguments.insert(arguments.end(), run.begin(), run.end());
            const CliRun set = RunCli(arguments, withInput("Secret-3\n"));
            EXPECT_EQ(set.status, 0) << what << ": " << set.err;
            // The old passwords and the new one, Secret-3, all start with "Secret", so one search
            // covers them on both output streams.
            EXPECT_EQ((set.out + set.err).find("Secret"), std::string::npos) << what << set.out;
            // The line itself is in the diff, its value masked.
            EXPECT_NE(set.out.find(kMaskedPassword), std::string::npos) << what << set.out;
        }
    }
}

// A line of --from-file that is not KEY=VALUE may be the password with a wrong separator: it is
// never shown, only its line number and the key it starts with.
TEST_F(CliPassword, AMalformedPasswordLineIsNamedNotShown) {
    writeFile(path, "[server config file]\r\nGameName=A\r\n");
    struct Case {
        std::string line;
        std::string err; // after the file's name
    };
    // The expected number is 2 because a valid MaxPlayers line comes first in the file. A key is
    // named in its usual spelling even when typed in lower case, and a line that starts with no
    // known key is not quoted at all.
    const std::vector<Case> cases = {
        {"ZNOPassword:Secret", ":2: ZNOPassword is not given as KEY=VALUE."},
        {"ZNOPassword Secret", ":2: ZNOPassword is not given as KEY=VALUE."},
        {"  znopassword\tSecret", ":2: ZNOPassword is not given as KEY=VALUE."},
        {"Secret", ":2: The line is not KEY=VALUE."},
        {"ZNOPassword Secret=x", ":2: ZNOPassword is followed by more than its name before \"=\"."},
        {"ZNOPassword=Secret",
         ":2: ZNOPassword is not taken from --from-file; give it on standard input "
         "with --password-stdin."},
    };
    for (const Case& c : cases) {
        writeFile(dir.path("values.txt"), "MaxPlayers=9\n" + c.line + "\n");
        const CliRun set = RunCli({"set", path, "--from-file", dir.path("values.txt")});
        EXPECT_EQ(set.status, 64) << c.line;
        // Compared whole, so any part of the secret added to the message would fail.
        EXPECT_EQ(set.err, "pyrelok32-cli: " + dir.path("values.txt") + c.err + "\n") << c.line;
    }
    // On the command line too, where the password is not taken either.
    const CliRun set = RunCli({"set", path, "ZNOPassword:Secret"});
    EXPECT_EQ(set.status, 64);
    EXPECT_EQ(set.err, "pyrelok32-cli: ZNOPassword is not given as KEY=VALUE.\n");
}

} // namespace
