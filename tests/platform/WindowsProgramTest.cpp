// Telling 32-bit Windows programs from 64-bit ones, and whether this Wine runs the 32-bit ones.
#include "platform/WindowsProgram.h"

#include "tests/config/TempDir.h"
#include "tests/support/PeFile.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The magic follows the 4-byte signature and the 20-byte file header, so it lies 24 bytes after
// the header offset. The case cut at 0x80 + 25 keeps one of its two bytes, and must give no answer
// instead of a guess from half a value.
TEST(WindowsProgramBits, ReadFromTheOptionalHeadersMagic) {
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        std::optional<WindowsProgramBits> bits;
    } cases[] = {
        {"PE32", PeFileBytes(0x10b, 0x80), WindowsProgramBits::Bits32},
        {"PE32+", PeFileBytes(0x20b, 0x80), WindowsProgramBits::Bits64},
        {"PE32+ with its header far in", PeFileBytes(0x20b, 0x1000, 0x1100),
         WindowsProgramBits::Bits64},
        {"a ROM image's magic", PeFileBytes(0x107, 0x80), std::nullopt},
        {"no PE signature", PeFileBytes(0x10b, 0x80, 0x200, "NE\0\0"), std::nullopt},
        {"the header offset past the end", PeFileBytes(0x10b, 0x80, 0x60), std::nullopt},
        {"cut in the magic", PeFileBytes(0x10b, 0x80, 0x80 + 25), std::nullopt},
        {"a bare MZ stub", "MZ\x90", std::nullopt},
        {"not MZ at all", "#!/bin/sh\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is rewritten for each case, so the answer can only come from the content
        // and not from the name.
        writeFile(dir.path("Main.exe"), c.bytes);
        EXPECT_EQ(ReadWindowsProgramBits(dir.path("Main.exe")), c.bits);
    }
    // A file that cannot be read gives the same empty answer as one that is no Windows program;
    // callers cannot tell the two apart.
    EXPECT_EQ(ReadWindowsProgramBits(dir.path("missing.exe")), std::nullopt);
}

// Split after `\x7f` because the E that follows is a hexadecimal digit and would join the escape.
// The class byte after "ELF" is what sets this header apart from the 64-bit one.
const std::string kElf32("\x7f"
                         "ELF\x01\x01\x01",
                         7);
const std::string kElf64("\x7f"
                         "ELF\x02\x01\x01",
                         7);
// Names no loader by path, so what a launcher script can run has to be judged from the loaders
// installed near it.
const std::string kScript = "#!/bin/sh\nexec \"$loader\" \"$@\"\n";

TEST(Wine32Support, JudgedFromTheLoaderTheWineOnPathUses) {
    const struct {
        const char* name;
        std::string wine;                      // bin/wine
        std::vector<std::string> loaderFolder; // executables in lib/wine
        // Missing is a firm answer, given when a script has only wine64 near it. Unknown is for
        // cases that prove nothing, such as a 64-bit loader, even with the same wine64 in the
        // folder.
        Wine32Support expected;
    } cases[] = {
        {"a launcher script with only the 64-bit loader beside it",
         kScript,
         {"wine64"},
         Wine32Support::Missing},
        {"a launcher script with both loaders",
         kScript,
         {"wine64", "wine"},
         Wine32Support::Present},
        {"a launcher script with the 32-bit loader alone",
         kScript,
         {"wine"},
         Wine32Support::Present},
        {"a launcher script and no loader folder", kScript, {}, Wine32Support::Unknown},
        {"the 32-bit loader itself", kElf32, {}, Wine32Support::Present},
        {"a 64-bit loader itself, which may run both", kElf64, {"wine64"}, Wine32Support::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.path("bin"));
        writeFile(dir.path("bin/wine"), c.wine);
        fs::permissions(dir.path("bin/wine"), fs::perms::owner_all);
        // Made in each case, so an empty list means an empty folder here, not an absent one.
        fs::create_directories(dir.path("lib/wine"));
        for (const std::string& loader : c.loaderFolder) {
            // Even the file named `wine` gets 64-bit content, yet Present is expected with it:
            // next to a script, the name and the execute permission decide, not the bytes.
            writeFile(dir.path("lib/wine/" + loader), kElf64);
            fs::permissions(dir.path("lib/wine/" + loader), fs::perms::owner_all);
        }
        EXPECT_EQ(FindWine32Support(dir.path("bin/wine")), c.expected);
    }
}

// The loader folder must be found from the end of the chain of links, as `usr/lib/wine`. Nothing
// lies in a `lib/wine` beside `path`, so stopping at the first link would give Unknown instead of
// Missing.
TEST(Wine32Support, FollowsLinksToTheLauncherAndNeedsExecutableLoaders) {
    // As Debian installs it: /usr/bin/wine -> /etc/alternatives/wine -> /usr/bin/wine-stable.
    TempDir dir;
    fs::create_directories(dir.path("usr/bin"));
    fs::create_directories(dir.path("usr/lib/wine"));
    fs::create_directories(dir.path("etc/alternatives"));
    fs::create_directories(dir.path("path"));
    writeFile(dir.path("usr/bin/wine-stable"), kScript);
    fs::permissions(dir.path("usr/bin/wine-stable"), fs::perms::owner_all);
    fs::create_symlink(dir.path("usr/bin/wine-stable"), dir.path("etc/alternatives/wine"));
    fs::create_symlink(dir.path("etc/alternatives/wine"), dir.path("path/wine"));
    writeFile(dir.path("usr/lib/wine/wine64"), kElf64);
    fs::permissions(dir.path("usr/lib/wine/wine64"), fs::perms::owner_all);
    // A 32-bit loader that cannot be executed is not one.
    writeFile(dir.path("usr/lib/wine/wine"), kElf32);
    // Only the permission changes between the next two checks, so it alone turns Missing into
    // Present.
    fs::permissions(dir.path("usr/lib/wine/wine"), fs::perms::owner_read);
    EXPECT_EQ(FindWine32Support(dir.path("path/wine")), Wine32Support::Missing);
    fs::permissions(dir.path("usr/lib/wine/wine"), fs::perms::owner_all);
    EXPECT_EQ(FindWine32Support(dir.path("path/wine")), Wine32Support::Present);
    // A `wine` that does not exist is Unknown, not Missing: nothing was found to judge by.
    EXPECT_EQ(FindWine32Support(dir.path("path/none")), Wine32Support::Unknown);
}

// The 32-bit loader would start a 64-bit program as a second process behind "start.exe /exec":
// the loader chosen runs the program in the process that is started.
TEST(WineLoader, A64BitProgramGetsThe64BitLoaderWhereThe32BitOneWouldBeTaken) {
    const auto bits64 = WindowsProgramBits::Bits64;
    const auto bits32 = WindowsProgramBits::Bits32;
    // Expected only where a 64-bit loader is started in place of a launcher script. When
    // `bin/wine` is itself the 32-bit loader, wine64 replaces it without any defaults.
    const std::vector<std::string> debianDefaults{"WINEDEBUG=fixme-all"};
    const struct {
        const char* name;
        std::string wine;                                       // bin/wine
        std::vector<std::pair<std::string, std::string>> files; // below the folder
        // When the bits are unknown, `wine` is kept as it is; another loader is chosen only for a
        // program known to be 64-bit.
        std::optional<WindowsProgramBits> bits;
        std::string program; // below the folder
        std::vector<std::string> defaults;
    } cases[] = {
        {"a launcher script with both loaders, a 64-bit program",
         kScript,
         {{"lib/wine/wine", kElf32}, {"lib/wine/wine64", kElf64}},
         bits64,
         "lib/wine/wine64",
         debianDefaults},
        {"the same, a 32-bit program",
         kScript,
         {{"lib/wine/wine", kElf32}, {"lib/wine/wine64", kElf64}},
         bits32,
         "bin/wine",
         {}},
        {"the same, a program whose bits are unknown",
         kScript,
         {{"lib/wine/wine", kElf32}, {"lib/wine/wine64", kElf64}},
         std::nullopt,
         "bin/wine",
         {}},
        {"a launcher script with the 64-bit loader alone, which it runs itself",
         kScript,
         {{"lib/wine/wine64", kElf64}},
         bits64,
         "bin/wine",
         {}},
        {"a launcher script whose wine64 is no 64-bit loader",
         kScript,
         {{"lib/wine/wine", kElf32}, {"lib/wine/wine64", kElf32}},
         bits64,
         "bin/wine",
         {}},
        {"the 32-bit loader itself with wine64 beside it",
         kElf32,
         {{"bin/wine64", kElf64}},
         bits64,
         "bin/wine64",
         {}},
        {"the 32-bit loader itself alone", kElf32, {}, bits64, "bin/wine", {}},
        {"a 64-bit loader itself", kElf64, {{"bin/wine64", kElf64}}, bits64, "bin/wine", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.path("bin"));
        fs::create_directories(dir.path("lib/wine"));
        writeFile(dir.path("bin/wine"), c.wine);
        fs::permissions(dir.path("bin/wine"), fs::perms::owner_all);
        for (const auto& [name, bytes] : c.files) {
            // Here the content counts as well as the name: a wine64 holding a 32-bit header is
            // passed over and `bin/wine` stays the program.
            writeFile(dir.path(name), bytes);
            fs::permissions(dir.path(name), fs::perms::owner_all);
        }
        const WineLoader loader = FindWineLoader(dir.path("bin/wine"), c.bits);
        EXPECT_EQ(loader.program, dir.path(c.program));
        EXPECT_EQ(loader.environmentDefaults, c.defaults);
    }
    // A path that leads nowhere comes back unchanged, so the caller still has a program to try and
    // gets its error from the start itself.
    EXPECT_EQ(FindWineLoader("/nonexistent/wine", bits64).program, "/nonexistent/wine");
}

} // namespace
