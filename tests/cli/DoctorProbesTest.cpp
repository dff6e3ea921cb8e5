// doctor's probes one at a time, over fake seams.
#include "cli/DoctorCommand.h"
#include "platform/ForegroundProcess.h"
#include "settings/MemorySettingsStore.h"
#include "tests/support/DoctorProbe.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Stands in for the process service: it starts nothing, notes what it was asked to start and hands
// back a prepared answer. The time limit passed in is ignored, so a time-out is played by setting
// the flag in answer.
class FakeProcesses final : public ForegroundProcessService {
public:
    CapturedRun answer;
    // Grows with each captured run until a test clears it.
    std::vector<ProgramStart> asked;
    ForegroundResult RunForeground(const ProgramStart&, const ForegroundStop&) override {
        return {};
    }
    CapturedRun RunCaptured(const ProgramStart& start, std::chrono::milliseconds) override {
        asked.push_back(start);
        return answer;
    }
};

// The seams' functions read the members below when they are called, not when they are built, so a
// test can change wineOnPath, displayProblem or lockPlace at any time before a probe. The store
// and the processes are declared before seams because its initializer uses them.
struct DoctorProbes : ::testing::Test {
    MemorySettingsStore store;
    FakeProcesses processes;
    std::optional<std::string> wineOnPath = "/opt/wine/bin/wine";
    std::string displayName;
    std::string displayProblem;
    Result<std::string> lockPlace = Result<std::string>::Success("/run/user/0/pyrelok32");
    DoctorSeams seams{
        store,
        processes,
        "/nonexistent/prefix",
        "/home/op/.config/Varnock Network/Pyrelok32.conf",
        "",
        [this](const std::string&) { return wineOnPath; },
        [this](const std::string&) { return displayProblem; },
        [this] { return lockPlace; },
    };
};

// Missing and broken are judged apart: no wine on PATH is a Fail for a Windows game, while one
// that is there but cannot start, hangs or fails is a Warn even then.
TEST_F(DoctorProbes, WineIsAskedItsVersionAndJudgedByWhetherTheGameNeedsIt) {
    const struct {
        const char* name;
        bool onPath;
        int startError; // what wine --version gives
        // Outranks the exit status: the case that never answers also carries 137, but its detail
        // speaks only of the 5 s.
        bool timedOut;
        int exitStatus;
        // Only the first line counts, without its trailing blanks: "wine-8.0 \r\nmore\n" gives
        // wine-8.0.
        const char* output;
        bool windowsGame; // else a program of this system
        Verdict verdict;
        const char* detail;
    } cases[] = {
        {"answers", true, 0, false, 0, "wine-8.0 \r\nmore\n", true, Verdict::Ok,
         "/opt/wine/bin/wine (wine-8.0)"},
        {"cannot start", true, EACCES, false, 0, "", true, Verdict::Warn,
         "/opt/wine/bin/wine (cannot start it: Permission denied)"},
        {"never answers", true, 0, true, 137, "", true, Verdict::Warn,
         "/opt/wine/bin/wine (--version did not end within 5 s)"},
        {"fails", true, 0, false, 3, "oops", true, Verdict::Warn,
         "/opt/wine/bin/wine (--version ended with status 3)"},
        {"missing for a Windows game", false, 0, false, 0, "", true, Verdict::Fail,
         "not found on PATH"},
        {"missing for a program of this system", false, 0, false, 0, "", false, Verdict::Warn,
         "not found on PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wineOnPath = c.onPath ? std::optional<std::string>("/opt/wine/bin/wine") : std::nullopt;
        processes.answer = {c.startError, c.timedOut, c.exitStatus, c.output};
        // One fixture object serves all rows of the table, so the calls of the row before have to
        // go, or the count below would be wrong.
        processes.asked.clear();
        DoctorFacts facts;
        // The probe runs alone here, so the test supplies what is known of Main.exe. Whether the
        // game needs wine is judged from these facts.
        facts.mainExeRead = true;
        facts.windowsProgram = c.windowsGame;
        const DoctorFinding finding = FindDoctorProbe("wine")(seams, facts);
        EXPECT_EQ(finding.verdict, c.verdict);
        EXPECT_EQ(finding.detail, c.detail);
        // With nothing on PATH there is nothing to ask, so the service must not be called at all.
        EXPECT_EQ(processes.asked.size(), c.onPath ? 1u : 0u);
        if (c.onPath) {
            // The program is called by its plain name, though the detail shows the full path.
            EXPECT_EQ(processes.asked[0].argv, (std::vector<std::string>{"wine", "--version"}));
        }
    }
}

TEST_F(DoctorProbes, ADisplayThatDoesNotOpenIsAWarningWithTheWayOut) {
    const struct {
        std::string name;
        std::string problem;
        Verdict verdict;
        std::string detail;
        std::string json;
    } cases[] = {
        {":7", "", Verdict::Ok, ":7 opens", R"({"name":":7","available":true})"},
        {"", "DISPLAY is not set", Verdict::Warn,
         "none (DISPLAY is not set); the game may need one: xvfb-run -a",
         R"({"name":null,"available":false})"},
        {":7", "cannot open display :7", Verdict::Warn,
         ":7 (cannot open display :7); the game may need one: xvfb-run -a",
         R"({"name":":7","available":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + c.problem);
        // Set on the seams directly, as the name is a plain value there, while the problem comes
        // from a function. An empty problem means that the display opens.
        seams.displayName = c.name;
        displayProblem = c.problem;
        DoctorFacts facts;
        const DoctorFinding finding = FindDoctorProbe("display")(seams, facts);
        EXPECT_EQ(finding.verdict, c.verdict);
        EXPECT_EQ(finding.detail, c.detail);
        // The fields are only the probe's own members. The verdict and the detail are not among
        // them; the full report puts those in front.
        EXPECT_EQ(finding.fields.text(Json::Layout::Compact), c.json);
    }
}

// The JSON report keeps the order of the lines, each object its verdict and detail first, and
// says last whether run can start the game.
TEST_F(DoctorProbes, TheJsonReportFollowsTheLinesInOrder) {
    // Makes the last check fail with a text of its own, so that the test can see it arrive as the
    // detail, with a null path.
    lockPlace = Result<std::string>::Failure("/run/user/0/pyrelok32 belongs to another user");
    std::ostringstream out, err;
    std::istringstream in;
    const CliStreams streams{out, err, in};
    DoctorOptions json;
    json.json = true;
    const int status = RunDoctor(json, streams, seams);
    // The prefix does not exist, no Exec was stored and the lock place fails, so doctor cannot
    // report success.
    EXPECT_NE(status, 0);
    const std::string text = out.str();
    std::size_t at = 0;
    for (const DoctorLine& line : DoctorLines()) {
        const std::string member = std::string("\"").append(line.key).append("\":{\"verdict\":");
        // Each search starts where the previous key was found, so a key that comes earlier than
        // its line's turn is not found and the test stops. The pattern includes the opening
        // verdict, which proves that it is the first member of each object.
        const std::size_t next = text.find(member, at);
        ASSERT_NE(next, std::string::npos) << line.key << " after " << at << " in " << text;
        at = next;
    }
    EXPECT_NE(text.find(R"("lockDirectory":{"verdict":"FAIL","detail":"/run/user/0/pyrelok32 )"
                        R"(belongs to another user","path":null})"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(",\"canStart\":false}\n")) << text;
    EXPECT_EQ(err.str(), "");
}

} // namespace
