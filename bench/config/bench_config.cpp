// Reading and saving the server configuration file: (a) the nineteen keys alone, (b) a
// hand-edited file of about 0.8 MiB (857,486 bytes) with 20,000 other keys, (c) files of 200 MB in
// the shapes that cost most per byte: ordinary keys, blank lines, bare CRs, one huge section,
// thousands of headers, one long value (the game name; saved as pyrelok32-cli set saves a change
// of another key, since the desktop tool's record holds the first 255 bytes of a text only, and
// its Save writes those). Reading and saving must cost time linear in
// the size whatever the shape, so a 200 MB file of blank lines may take at most three times what
// the ordinary one takes, and peak memory at most twice the file's size plus 16 MiB (BM_PeakMemory
// measures it in a fresh process and fails a case that goes over). The plain-file benchmarks read
// and rewrite the 1 MiB file with open/read/write, the cost a save is measured against;
// BM_SaveLargeAgainstPlain runs a save and that rewrite in turn and gives their ratio. Set
// PYRELOK32_BENCH_DIR to measure on a particular file system (default: the temp folder). Filter
// with --benchmark_filter (e.g. 'Big|Peak'): the 200 MB files take a while to make.
#include "bench/LargeConfigFile.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"
#include "config/WriterLock.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::filesystem::path benchDir() {
    const char* chosen = std::getenv("PYRELOK32_BENCH_DIR");
    static const std::filesystem::path dir = [&] {
        std::filesystem::path base = chosen ? chosen : std::filesystem::temp_directory_path();
        std::string pattern = (base / "pyrelok32-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

std::string placeFile(const std::string& name, const std::string& bytes) {
    const std::string path = (benchDir() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The large shapes: about this many bytes each.
constexpr std::size_t kBigSize = 200'000'000;

std::string repeatedUpTo(std::string text, std::string_view line, std::size_t size) {
    text.reserve(size + line.size());
    while (text.size() < size)
        text += line;
    return text;
}

constexpr std::string_view kServerKeys = "GameName=Friday FFA\r\nPPS=10\r\nHostPort=2300\r\n";

// Sections of 100 ordinary keys each; the server's own section three quarters in.
std::string ordinaryKeysFile() {
    std::string text;
    text.reserve(kBigSize + 4096);
    int key = 0;
    for (int section = 0; text.size() < kBigSize; ++section) {
        if (section == 30'000) // about three quarters of 200 MB
            text += "[server config file]\r\n" + std::string(kServerKeys) + "\r\n";
        text += "[Mod Settings " + std::to_string(section) + "]\r\n";
        for (int i = 0; i < 100; ++i, ++key)
            text += "Option" + std::to_string(key) + " = some value text " +
                    std::to_string(key * 7) + " ; why\r\n";
        text += "\r\n";
    }
    return text;
}

// The server's section: its header, then blank lines, three keys halfway, more blank lines.
std::string blankLinesFile(std::string_view blank) {
    std::string text = repeatedUpTo("[server config file]\r\n", blank, kBigSize / 2);
    text += kServerKeys;
    return repeatedUpTo(std::move(text), blank, kBigSize);
}

// The server's section holding 200 MB of other keys, its own three at the end.
std::string hugeSectionFile() {
    std::string text = "[server config file]\r\n";
    text.reserve(kBigSize + 4096);
    for (int key = 0; text.size() < kBigSize; ++key)
        text += "Option" + std::to_string(key) + " = some value text ; why\r\n";
    return text + std::string(kServerKeys);
}

// 200 MB of empty sections, the server's the last.
std::string manyHeadersFile() {
    std::string text;
    text.reserve(kBigSize + 4096);
    for (int section = 0; text.size() < kBigSize; ++section)
        text += "[Mod Settings " + std::to_string(section) + "]\r\n";
    return text + "[server config file]\r\n" + std::string(kServerKeys);
}

// The server's section whose game name is the whole 200 MB.
std::string longValueFile() {
    std::string text = "[server config file]\r\nGameName=";
    text.reserve(kBigSize + 4096);
    text.append(kBigSize - text.size(), 'n');
    return text + "\r\nPPS=10\r\nHostPort=2300\r\n";
}

enum class Shape { OrdinaryKeys, BlankLines, BareCrs, HugeSection, ManyHeaders, LongValue };

const std::string& bigPath(Shape shape) {
    static std::string paths[6];
    std::string& path = paths[static_cast<int>(shape)];
    if (path.empty()) {
        switch (shape) {
        case Shape::OrdinaryKeys:
            path = placeFile("ordinary-keys.cfg", ordinaryKeysFile());
            break;
        case Shape::BlankLines:
            path = placeFile("blank-lines.cfg", blankLinesFile("\r\n"));
            break;
        case Shape::BareCrs:
            path = placeFile("bare-crs.cfg", blankLinesFile("\r"));
            break;
        case Shape::HugeSection:
            path = placeFile("huge-section.cfg", hugeSectionFile());
            break;
        case Shape::ManyHeaders:
            path = placeFile("many-headers.cfg", manyHeadersFile());
            break;
        case Shape::LongValue:
            path = placeFile("long-value.cfg", longValueFile());
            break;
        }
    }
    return path;
}

const std::string& freshPath() {
    static const std::string path = [] {
        const std::string p = (benchDir() / "fresh.cfg").string();
        WriteServerConfigFile(ServerConfig{}, p); // the result is checked by the tests
        return p;
    }();
    return path;
}

const std::string& largePath() {
    static const std::string path = placeFile("large.cfg", LargeConfigFile());
    return path;
}

// Counts the file writes a save makes.
class CountingCalls : public FileCalls {
public:
    int replacements = 0;
    int rename(int folderFd, const std::string& from, const std::string& to,
               bool replace) override {
        ++replacements;
        return FileCalls::rename(folderFd, from, to, replace);
    }
};

// The same, without flushing to disk: the save's cost next to the unflushed plain rewrite.
class NoFlushCalls : public CountingCalls {
public:
    int fsync(int) override { return 0; }
};

void read(benchmark::State& state, const std::string& path) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadServerConfigFile(path));
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// The desktop tool's Save of the record read, with a real change every time, so that every save
// writes.
void save(benchmark::State& state, const std::string& path, bool flush = true) {
    ServerConfig config = ReadServerConfigFile(path);
    CountingCalls flushing;
    NoFlushCalls notFlushing;
    CountingCalls& calls = flush ? flushing : notFlushing;
    for (auto _ : state) {
        config.m_strGameName = config.m_strGameName == "Friday FFA" ? "Saturday FFA" : "Friday FFA";
        if (!WriteServerConfigFile(config, path, calls).ok)
            state.SkipWithError("save failed");
    }
    state.counters["writes/save"] =
        benchmark::Counter(calls.replacements, benchmark::Counter::kAvgIterations);
}

// pyrelok32-cli set's save of one key changed, MaxPlayers: the rest of the file stays as it is.
bool setOneKey(const std::string& path, FileCalls& calls = SystemFileCalls()) {
    const WriterLock lock = WriterLock::Take(path);
    ReadFileResult read = ReadWholeFile(path);
    if (!lock.ok() || read.status != ReadFileResult::Status::Read)
        return false;
    ProfileFile file = ProfileFile::fromBytes(std::move(read.bytes));
    const bool eight = file.getInt(kServerConfigSection, "MaxPlayers", 8) == 8;
    file.setString(kServerConfigSection, "MaxPlayers", eight ? "9" : "8");
    return SaveServerConfigEdits(path, file, calls).ok;
}

void set(benchmark::State& state, const std::string& path) {
    CountingCalls calls;
    for (auto _ : state) {
        if (!setOneKey(path, calls))
            state.SkipWithError("set failed");
    }
    state.counters["writes/save"] =
        benchmark::Counter(calls.replacements, benchmark::Counter::kAvgIterations);
}

void BM_ReadFresh(benchmark::State& state) {
    read(state, freshPath());
}
void BM_SaveFresh(benchmark::State& state) {
    save(state, freshPath());
}
void BM_ReadLarge(benchmark::State& state) {
    read(state, largePath());
}
void BM_SaveLarge(benchmark::State& state) {
    save(state, largePath());
}
void BM_SaveLargeNoFsync(benchmark::State& state) {
    save(state, largePath(), false);
}

void BM_ReadBig(benchmark::State& state, Shape shape) {
    read(state, bigPath(shape));
}
void BM_SaveBig(benchmark::State& state, Shape shape) {
    if (shape == Shape::LongValue)
        set(state, bigPath(shape));
    else
        save(state, bigPath(shape));
}

// One read, or one read and save, in a fresh process (this program started again with
// --peak), so that the peak resident size is that of the operation alone.
void BM_PeakMemory(benchmark::State& state, const char* operation, Shape shape) {
    const std::string& path = bigPath(shape);
    // The file as the operation finds it: a save may make it shorter.
    const double size = static_cast<double>(std::filesystem::file_size(path));
    long peakKiB = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            execl("/proc/self/exe", "bench_config", "--peak", operation, path.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        peakKiB = usage.ru_maxrss;
    }
    const double peak = static_cast<double>(peakKiB) * 1024;
    const double limit = 2 * size + 16.0 * 1024 * 1024;
    state.counters["size_MB"] = size / 1e6;
    state.counters["peak_MiB"] = peak / (1024 * 1024);
    state.counters["limit_MiB"] = limit / (1024 * 1024);
    if (peak > limit) {
        // An error hides the counters, so the message carries the figures.
        static std::string message;
        message = "peak memory " + std::to_string(peakKiB / 1024) +
                  " MiB, above twice the file's size plus 16 MiB (" +
                  std::to_string(static_cast<long>(limit / (1024 * 1024))) + " MiB)";
        state.SkipWithError(message.c_str());
    }
}

// The child of BM_PeakMemory.
int measuredOperation(const char* operation, const std::string& path) {
    if (std::strcmp(operation, "set") == 0)
        return setOneKey(path) ? 0 : 1;
    ServerConfig config = ReadServerConfigFile(path);
    if (std::strcmp(operation, "save") != 0)
        return config.m_strGameName.empty() ? 1 : 0;
    config.m_strGameName = config.m_strGameName == "Friday FFA" ? "Saturday FFA" : "Friday FFA";
    return WriteServerConfigFile(config, path).ok ? 0 : 1;
}

// The save's work without the file system: one parse, nineteen edits, the bytes. "First"
// adds the fifteen keys the hand-edited file lacks; later saves only change values.
void editInMemory(benchmark::State& state, bool first) {
    std::string bytes = LargeConfigFile();
    ServerConfig config = ReadServerConfig(ProfileFile::fromBytes(bytes));
    if (!first) {
        ProfileFile saved = ProfileFile::fromBytes(bytes);
        StoreServerConfig(config, saved);
        bytes = saved.bytes();
    }
    config.m_strGameName = "Saturday FFA";
    for (auto _ : state) {
        ProfileFile file = ProfileFile::fromBytes(bytes);
        StoreServerConfig(config, file);
        benchmark::DoNotOptimize(file.bytes());
    }
}
void BM_EditLargeInMemoryFirst(benchmark::State& state) {
    editInMemory(state, true);
}
void BM_EditLargeInMemory(benchmark::State& state) {
    editInMemory(state, false);
}

// Baseline: read the whole file, write it back in place, with plain calls.
void plainRewriteOnce(const std::string& path, std::string& buffer, bool flush) {
    int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t got = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data() + got, buffer.size() - got)) > 0;)
        got += static_cast<std::size_t>(n);
    ::close(fd);
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    std::size_t put = 0;
    for (ssize_t n; put < got && (n = ::write(fd, buffer.data() + put, got - put)) > 0;)
        put += static_cast<std::size_t>(n);
    if (flush)
        ::fsync(fd);
    ::close(fd);
}

void plainRewrite(benchmark::State& state, bool flush) {
    const std::string path = placeFile("plain.cfg", LargeConfigFile());
    std::string buffer(std::filesystem::file_size(path), '\0');
    for (auto _ : state)
        plainRewriteOnce(path, buffer, flush);
}

// The desktop tool's Save of the hand-edited file against its floor (the plain rewrite with its
// flush), one of each in turn, so that a machine whose speed drifts slows both alike. The time
// is the save's; "save/plain" the ratio of the two totals.
void BM_SaveLargeAgainstPlain(benchmark::State& state) {
    const std::string& path = largePath();
    const std::string plain = placeFile("plain-paired.cfg", LargeConfigFile());
    std::string buffer(std::filesystem::file_size(plain), '\0');
    ServerConfig config = ReadServerConfigFile(path);
    CountingCalls calls;
    using Clock = std::chrono::steady_clock;
    Clock::duration saving{}, rewriting{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        plainRewriteOnce(plain, buffer, true);
        const Clock::time_point rewritten = Clock::now();
        config.m_strGameName = config.m_strGameName == "Friday FFA" ? "Saturday FFA" : "Friday FFA";
        if (!WriteServerConfigFile(config, path, calls).ok)
            state.SkipWithError("save failed");
        const Clock::time_point saved = Clock::now();
        rewriting += rewritten - start;
        saving += saved - rewritten;
        state.SetIterationTime(std::chrono::duration<double>(saved - rewritten).count());
    }
    state.counters["save/plain"] =
        std::chrono::duration<double>(saving) / std::chrono::duration<double>(rewriting);
}
void BM_PlainReadRewriteLarge(benchmark::State& state) {
    plainRewrite(state, false);
}
void BM_PlainReadRewriteLargeFsync(benchmark::State& state) {
    plainRewrite(state, true);
}

BENCHMARK(BM_ReadFresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveFresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveLargeNoFsync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditLargeInMemoryFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditLargeInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainReadRewriteLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainReadRewriteLargeFsync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveLargeAgainstPlain)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The 200 MB shapes.
BENCHMARK_CAPTURE(BM_ReadBig, ordinary_keys, Shape::OrdinaryKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadBig, blank_lines, Shape::BlankLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadBig, bare_crs, Shape::BareCrs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadBig, huge_section, Shape::HugeSection)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadBig, many_headers, Shape::ManyHeaders)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadBig, long_value, Shape::LongValue)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveBig, ordinary_keys, Shape::OrdinaryKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveBig, blank_lines, Shape::BlankLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveBig, bare_crs, Shape::BareCrs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveBig, huge_section, Shape::HugeSection)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveBig, many_headers, Shape::ManyHeaders)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveBig, long_value, Shape::LongValue)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, read_ordinary_keys, "read", Shape::OrdinaryKeys)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, read_blank_lines, "read", Shape::BlankLines)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, read_bare_crs, "read", Shape::BareCrs)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, read_huge_section, "read", Shape::HugeSection)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, read_many_headers, "read", Shape::ManyHeaders)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, read_long_value, "read", Shape::LongValue)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, save_ordinary_keys, "save", Shape::OrdinaryKeys)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, save_blank_lines, "save", Shape::BlankLines)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, save_bare_crs, "save", Shape::BareCrs)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, save_huge_section, "save", Shape::HugeSection)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, save_many_headers, "save", Shape::ManyHeaders)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, set_long_value, "set", Shape::LongValue)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Last: the desktop tool's Save writes the game name as it was read, cut to 255 bytes.
BENCHMARK_CAPTURE(BM_PeakMemory, save_long_value, "save", Shape::LongValue)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
        return measuredOperation(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(benchDir());
}
