#pragma once
// The bytes of a Windows program's headers as far as they tell 32-bit from 64-bit: "MZ", the
// 32-bit offset at 0x3C naming `peAt`, the 4-byte signature there ("PE\0\0") and the optional
// header's magic 24 bytes after it (0x10b PE32, 0x20b PE32+); `size` cuts the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

inline std::string PeFileBytes(std::uint16_t magic, std::uint32_t peAt = 0x80,
                               std::size_t size = 0x200,
                               const std::string& signature = std::string("PE\0\0", 4)) {
    std::string bytes(std::max<std::size_t>(size, peAt + 26), '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i)
        bytes[0x3C + i] = static_cast<char>((peAt >> (8 * i)) & 0xFF);
    for (std::size_t i = 0; i < signature.size(); ++i)
        bytes[peAt + i] = signature[i];
    bytes[peAt + 24] = static_cast<char>(magic & 0xFF);
    bytes[peAt + 25] = static_cast<char>(magic >> 8);
    bytes.resize(size);
    return bytes;
}
