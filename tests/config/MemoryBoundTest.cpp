// A file that is one long value: the desktop tool's read of it, and its save of the record read
// (another key changed), hold it at most twice besides 1 MiB.
// Counted as the most memory allocated at once, in this test program alone (its allocation
// functions count what they hand out). A record that holds a long value is saved in at most
// twice the file it makes plus 16 MiB, measured as the peak resident size of a child that does
// only that.
#include "TempDir.h"
#include "config/ServerConfigFile.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<std::size_t> g_allocated{0};
std::atomic<std::size_t> g_peak{0};

void* counted(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    const std::size_t now = g_allocated += malloc_usable_size(block);
    for (std::size_t peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
    }
    return block;
}

void uncounted(void* block) noexcept {
    if (!block)
        return;
    g_allocated -= malloc_usable_size(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void operator delete(void* block) noexcept {
    uncounted(block);
}
void operator delete[](void* block) noexcept {
    uncounted(block);
}
void operator delete(void* block, std::size_t) noexcept {
    uncounted(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    uncounted(block);
}

namespace {

constexpr std::size_t kValueBytes = 32 << 20;

// A file of `head`, then `unit` repeated to kValueBytes, then `tail`; its size.
std::size_t writeLongValueFile(const std::string& path, std::string_view head,
                               std::string_view unit, std::string_view tail) {
    std::string chunk;
    while (chunk.size() < (64 << 10))
        chunk += unit;
    std::ofstream out(path, std::ios::binary);
    out << head;
    for (std::size_t written = 0; written < kValueBytes; written += chunk.size())
        out << chunk;
    out << tail;
    return static_cast<std::size_t>(out.tellp());
}

// The most allocated at once while `operation` runs, beyond what was allocated before it.
template <class Operation> std::size_t peakDuring(Operation&& operation) {
    const std::size_t before = g_allocated;
    g_peak = before;
    operation();
    return g_peak - before;
}

TEST(MemoryBound, TheDesktopToolsReadAndSaveHoldALongValueAtMostTwice) {
    struct Shape {
        const char* name;
        std::string_view head, unit, tail;
    };
    const Shape shapes[] = {
        {"a long game name", "[server config file]\r\nGameName=", "n", "\r\nMaxPlayers=8\r\n"},
        {"a long number", "[server config file]\r\nGameName=A\r\nPPS=", "7", "\r\n"},
        {"a long game name beyond ASCII after a byte-order mark",
         "\xEF\xBB\xBF[server config file]\r\nGameName=\"", "caf\xC3\xA9 \xE2\x82\xAC ", "\"\r\n"},
        {"a long password", "[server config file]\r\nGameName=A\r\nZNOPassword=", "p", "\r\n"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const std::string path = dir.path("long.cfg");
        const std::size_t size = writeLongValueFile(path, shape.head, shape.unit, shape.tail);
        const std::size_t limit = 2 * size + (1 << 20);

        // Open, then Save (back to the file opened) and Save As (over it) of the record read,
        // one key changed, each on the whole file.
        const auto openAndSave = [&](bool back) {
            ServerConfig config = ReadServerConfigFile(path);
            const ServerConfig opened = config;
            config.m_nMaxPlayers = 12;
            EXPECT_TRUE((back ? MergeServerConfigFile(config, path, opened)
                              : WriteServerConfigFile(config, path))
                            .ok);
            EXPECT_EQ(ReadServerConfigFile(path).m_nMaxPlayers, 12);
        };
        // The desktop Save's own steps: the look at what changed on disk, then the keyed write.
        const auto openLookAndSave = [&] {
            const ServerConfigSnapshot opened = ReadServerConfigSnapshot(path);
            ServerConfig config = opened.record;
            config.m_nMaxPlayers = 13;
            const ServerConfigChanges changes = ServerConfigChangesSince(path, opened);
            EXPECT_EQ(changes.file, ServerConfigChanges::File::Kept);
            const std::array<bool, kServerConfigKeyCount> keys =
                ServerConfigKeysDiffering(config, opened.record);
            EXPECT_TRUE(WriteServerConfigKeys(config, keys, path, changes.now).result.ok);
            EXPECT_EQ(ReadServerConfigFile(path).m_nMaxPlayers, 13);
        };
        EXPECT_LE(peakDuring([&] { ReadServerConfigFile(path); }), limit);
        EXPECT_LE(peakDuring([&] { openAndSave(true); }), limit);
        EXPECT_LE(peakDuring(openLookAndSave), limit);
        writeLongValueFile(path, shape.head, shape.unit, shape.tail);
        EXPECT_LE(peakDuring([&] { openAndSave(false); }), limit);
    }
}

// The record holds a game name of 100 MB (as a program may put there; the form holds less):
// Save As and Save make a file of that size with one copy of the value besides the record's.
TEST(MemoryBound, ARecordWithALongValueIsSavedWithNoCopyBeyondTheFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks of 100 MB in quarantine, so "
                    "the peak measures it rather than the save";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks of 100 MB in quarantine, so "
                    "the peak measures it rather than the save";
#endif
#endif
    constexpr std::size_t kLongBytes = 100'000'000;
    const struct {
        const char* name;
        const char* file;
        char unit; // the value's bytes, in Windows-1252
        bool back; // Save, back to the file opened; else Save As over it
    } cases[] = {
        {"Save As", "[server config file]\r\nGameName=A\r\nMaxPlayers=8\r\n", 'n', false},
        {"Save", "[server config file]\r\nGameName=A\r\nMaxPlayers=8\r\n", 'n', true},
        // Written as UTF-8 after a byte-order mark: two bytes for each.
        {"Save after a byte-order mark, beyond ASCII",
         "\xEF\xBB\xBF[server config file]\r\nGameName=A\r\n", '\xE9', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("long.cfg");
        std::ofstream(path, std::ios::binary) << c.file;
        // Forked before this process holds anything large, so that its peak is the save's.
        const pid_t child = ::fork();
        if (child == 0) {
            ServerConfig config = ReadServerConfigFile(path);
            const ServerConfig opened = config;
            config.m_strGameName.assign(kLongBytes, c.unit);
            const bool ok = (c.back ? MergeServerConfigFile(config, path, opened)
                                    : WriteServerConfigFile(config, path))
                                .ok;
            ::_exit(ok ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        rusage usage{};
        ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed";
        const std::size_t size = std::filesystem::file_size(path);
        EXPECT_GE(size, kLongBytes);
        const long limitKiB = static_cast<long>((2 * size + (16 << 20)) / 1024);
        EXPECT_LE(usage.ru_maxrss, limitKiB) << "the file is " << size / 1024 << " KiB";
    }
}

} // namespace
