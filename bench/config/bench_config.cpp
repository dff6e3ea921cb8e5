// Reading and saving the server configuration file: (a) the nineteen keys alone, (b) a
// hand-edited file of about 1 MiB with 20,000 other keys. The plain-file benchmarks read and
// rewrite the same 1 MiB with open/read/write, the cost a save is measured against.
// Set PYRELOK32_BENCH_DIR to measure on a particular file system (default: the temp folder).
#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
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

std::string largeFile() {
    std::string text = "\xEF\xBB\xBF; Tournament server, edited by hand\r\n\r\n";
    int key = 0;
    for (int section = 0; section < 200; ++section) {
        if (section == 150) { // the server's own section, well inside the file
            text += "[server config file]\r\n  GameName = Friday FFA \r\n# note\r\n"
                    "PPS=10\r\nPPS=99\r\nHostPort=2300\r\nthis line has no equals sign\r\n"
                    "ZNOPassword=secret\r\n\r\n";
        }
        text += "[Mod Settings " + std::to_string(section) + "]\r\n";
        for (int i = 0; i < 100; ++i, ++key)
            text += "Option" + std::to_string(key) + " = some value text " +
                    std::to_string(key * 7) + " ; why\r\n";
        text += "\r\n";
    }
    return text;
}

std::string placeFile(const std::string& name, const std::string& bytes) {
    const std::string path = (benchDir() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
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
    static const std::string path = placeFile("large.cfg", largeFile());
    return path;
}

// Counts the file writes a save makes.
class CountingCalls : public FileCalls {
public:
    int replacements = 0;
    int rename(const std::string& from, const std::string& to) override {
        ++replacements;
        return FileCalls::rename(from, to);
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

void save(benchmark::State& state, const std::string& path, bool flush = true) {
    ServerConfig config = ReadServerConfigFile(path);
    CountingCalls flushing;
    NoFlushCalls notFlushing;
    CountingCalls& calls = flush ? flushing : notFlushing;
    for (auto _ : state) {
        // A real change every time, so that every save writes.
        config.m_strGameName = config.m_strGameName == "Friday FFA" ? "Saturday FFA" : "Friday FFA";
        if (!WriteServerConfigFile(config, path, calls).ok)
            state.SkipWithError("save failed");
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

// The save's work without the file system: one parse, nineteen edits, the bytes. "First"
// adds the fifteen keys the hand-edited file lacks; later saves only change values.
void editInMemory(benchmark::State& state, bool first) {
    std::string bytes = largeFile();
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
void plainRewrite(benchmark::State& state, bool flush) {
    const std::string path = placeFile("plain.cfg", largeFile());
    std::string buffer(std::filesystem::file_size(path), '\0');
    for (auto _ : state) {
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

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(benchDir());
}
