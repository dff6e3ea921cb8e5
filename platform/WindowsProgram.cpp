/*
 * Tells 32-bit from 64-bit Windows programs and picks the Wine executable to start them with,
 * judging by file headers and permission bits. ReadWindowsProgramBits follows the offsets in a
 * program's header, checking each value before it is used for the next read. FindWine32Support and
 * FindWineLoader both resolve links first and then branch on the ELF class; only a file that is no
 * ELF executable is taken for a launcher script, whose loader folder is then looked at. Nothing is
 * cached between calls.
 */
#include "platform/WindowsProgram.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;

// `size` little-endian bytes at `offset`, or null when the file ends before them.
std::optional<std::uint32_t> readLittleEndian(std::ifstream& in, std::uint32_t offset,
                                              std::size_t size) {
    // Holds at most four bytes, so `size` must not exceed 4.
    std::array<unsigned char, 4> bytes{};
    in.seekg(offset);
    // A file that could not be opened also ends up here, since reading from its stream fails.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return std::nullopt;
    std::uint32_t value = 0;
    // From the last byte down: 4D 5A gives 0x5A first, then 0x5A4D.
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    // The regular-file test keeps out folders, whose execute bit only means they may be entered.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The ELF class byte: 1 for 32-bit, 2 for 64-bit; 0 for anything else.
int elfClass(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<char, 5> ident{};
    if (!in.read(ident.data(), ident.size()) || ident[0] != '\x7f' || ident[1] != 'E' ||
        ident[2] != 'L' || ident[3] != 'F')
        return 0;
    return ident[4] == 1 || ident[4] == 2 ? ident[4] : 0;
}

// The loader folder a launcher script picks its loader from: ../lib/wine beside it.
fs::path loaderFolder(const fs::path& launcher) {
    // For /usr/bin/wine this is /usr/lib/wine.
    return launcher.parent_path().parent_path() / "lib" / "wine";
}

bool is64BitLoader(const fs::path& path) {
    return isExecutableFile(path) && elfClass(path) == 2;
}

} // namespace

std::optional<WindowsProgramBits> ReadWindowsProgramBits(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::optional<std::uint32_t> mz = readLittleEndian(in, 0, 2);
    if (!mz || *mz != 0x5A4D) // "MZ"
        return std::nullopt;
    const std::optional<std::uint32_t> header = readLittleEndian(in, 0x3C, 4);
    // Keeps the offset of the two-byte magic, 24 further on, from wrapping around 32 bits.
    if (!header || *header > UINT32_MAX - 26)
        return std::nullopt;
    const std::optional<std::uint32_t> signature = readLittleEndian(in, *header, 4);
    if (!signature || *signature != 0x00004550) // "PE\0\0"
        return std::nullopt;
    const std::optional<std::uint32_t> magic = readLittleEndian(in, *header + 24, 2);
    // A null `magic` equals neither constant, so a file cut short here falls through to null.
    if (magic == kPe32Magic)
        return WindowsProgramBits::Bits32;
    if (magic == kPe32PlusMagic)
        return WindowsProgramBits::Bits64;
    return std::nullopt;
}

Wine32Support FindWine32Support(const std::string& wine) {
    std::error_code error;
    // Links are resolved because the loader folder is looked for beside the real file, not beside
    // a link to it.
    const fs::path program = fs::canonical(wine, error);
    if (error)
        return Wine32Support::Unknown;
    switch (elfClass(program)) {
    case 1:
        return Wine32Support::Present;
    case 2:
        return Wine32Support::Unknown;
    default:
        break;
    }
    const fs::path loaders = loaderFolder(program);
    if (isExecutableFile(loaders / "wine"))
        return Wine32Support::Present;
    if (isExecutableFile(loaders / "wine64"))
        return Wine32Support::Missing;
    return Wine32Support::Unknown;
}

WineLoader FindWineLoader(const std::string& wine, std::optional<WindowsProgramBits> bits) {
    WineLoader loader{wine, {}};
    // Unknown bits count as not 64-bit: `wine` is kept as given.
    if (bits != WindowsProgramBits::Bits64)
        return loader;
    std::error_code error;
    const fs::path program = fs::canonical(wine, error);
    if (error)
        return loader;
    switch (elfClass(program)) {
    case 1:
        if (is64BitLoader(program.parent_path() / "wine64"))
            loader.program = (program.parent_path() / "wine64").string();
        return loader;
    case 2:
        return loader;
    default:
        break;
    }
    const fs::path loaders = loaderFolder(program);
    if (isExecutableFile(loaders / "wine") && is64BitLoader(loaders / "wine64"))
        loader = {(loaders / "wine64").string(), {"WINEDEBUG=fixme-all"}};
    return loader;
}
