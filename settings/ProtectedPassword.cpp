#include "settings/ProtectedPassword.h"

#include "platform/Directories.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kKeyFileName = "password.key";
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Binds the box to its purpose, so bytes protected for something else do not open here.
constexpr unsigned char kContext[] = "Pyrelok32 ZNOPassword";
constexpr std::size_t kContextSize = sizeof kContext - 1;

using Key = std::array<unsigned char, kKeySize>;

// Wipes the key however the function that holds it leaves.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string defaultKeyDirectory() {
    std::string base;
    // Relative values of XDG_DATA_HOME are invalid and ignored, as the base-directory rules say.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else {
        std::string home;
        if (const char* env = std::getenv("HOME"); env && *env)
            home = env;
        else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir)
            home = user->pw_dir;
        if (home.empty())
            return {};
        base = home + "/.local/share";
    }
    return base + "/" + kSettingsRoot + "/" + kProfileName;
}

// Only a key the user alone can read or replace is trusted: a regular file of the user's, 0600
// or narrower, of exactly the key's size.
bool trustedKeyFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0 &&
           info.st_size == static_cast<off_t>(kKeySize);
}

bool readAll(int fd, unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

enum class KeyRead { Read, Missing, Refused };

KeyRead readKey(int dirFd, Key& key) {
    // Never blocks: a FIFO or device under the name opens at once and is then refused.
    const FileDescriptor fd(
        ::openat(dirFd, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT ? KeyRead::Missing : KeyRead::Refused;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !trustedKeyFile(info))
        return KeyRead::Refused;
    return readAll(fd.get(), key.data(), key.size()) ? KeyRead::Read : KeyRead::Refused;
}

// Writes a new key under a temporary name and links it into place: the key file appears whole
// or not at all, and an instance that loses the race reads the winner's key.
bool createKey(int dirFd) {
    Key key{};
    randombytes_buf(key.data(), key.size());
    unsigned char tag[8];
    randombytes_buf(tag, sizeof tag);
    std::string temporary = std::string(kKeyFileName) + ".";
    static constexpr char hex[] = "0123456789abcdef";
    for (unsigned char byte : tag) {
        temporary += hex[byte >> 4];
        temporary += hex[byte & 15];
    }
    bool created = false;
    bool written = false;
    {
        const FileDescriptor fd(::openat(
            dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        created = fd.get() >= 0;
        if (created)
            written = writeAll(fd.get(), key.data(), key.size()) && ::fsync(fd.get()) == 0;
    }
    sodium_memzero(key.data(), key.size());
    const bool linked =
        written &&
        (::linkat(dirFd, temporary.c_str(), dirFd, kKeyFileName, 0) == 0 || errno == EEXIST);
    if (created)
        ::unlinkat(dirFd, temporary.c_str(), 0);
    return linked;
}

// The user's key, created on first use; false when it cannot be had safely.
bool loadKey(const std::string& directory, Key& key) {
    if (directory.empty() || directory[0] != '/' || sodium_init() < 0)
        return false;
    if (!MakeDirectories(directory).empty())
        return false;
    const FileDescriptor dirFd(
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dirFd.get() < 0)
        return false;
    struct stat info {};
    // Anyone else who may write to the directory could swap the key under us.
    if (::fstat(dirFd.get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return false;
    switch (readKey(dirFd.get(), key)) {
    case KeyRead::Read:
        return true;
    case KeyRead::Refused:
        return false;
    case KeyRead::Missing:
        break;
    }
    return createKey(dirFd.get()) && readKey(dirFd.get(), key) == KeyRead::Read;
}

} // namespace

SodiumPasswordProtector::SodiumPasswordProtector(std::string keyDirectory)
    : m_keyDirectory(keyDirectory.empty() ? defaultKeyDirectory() : std::move(keyDirectory)) {}

std::optional<std::vector<std::uint8_t>>
SodiumPasswordProtector::Protect(const std::string& clear) {
    KeyHolder holder;
    if (!loadKey(m_keyDirectory, holder.key))
        return std::nullopt;
    // Stored as nonce followed by the ciphertext with its tag.
    std::vector<std::uint8_t> out(kNonceSize + clear.size() + kTagSize);
    randombytes_buf(out.data(), kNonceSize);
    unsigned long long cipherSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            out.data() + kNonceSize, &cipherSize,
            reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), kContext,
            kContextSize, nullptr, out.data(), holder.key.data()) != 0)
        return std::nullopt;
    out.resize(kNonceSize + cipherSize);
    return out;
}

std::optional<std::string>
SodiumPasswordProtector::Unprotect(const std::vector<std::uint8_t>& protectedBytes) {
    if (protectedBytes.size() < kNonceSize + kTagSize)
        return std::nullopt;
    KeyHolder holder;
    if (!loadKey(m_keyDirectory, holder.key))
        return std::nullopt;
    std::string clear(protectedBytes.size() - kNonceSize - kTagSize, '\0');
    unsigned long long clearSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(clear.data()), &clearSize, nullptr,
            protectedBytes.data() + kNonceSize, protectedBytes.size() - kNonceSize, kContext,
            kContextSize, protectedBytes.data(), holder.key.data()) != 0)
        return std::nullopt;
    clear.resize(clearSize);
    return clear;
}

bool WriteProtectedProfileString(SettingsStore& store, PasswordProtector& protector,
                                 const std::string& section, const std::string& entry,
                                 const std::string& password) {
    const auto bytes = protector.Protect(password);
    if (!bytes)
        return false;
    return store.WriteProfileBinary(section, entry, *bytes);
}

bool StoreZnoCredentials(SettingsStore& store, PasswordProtector& protector,
                         const std::string& userName, const std::string& password) {
    const bool user = store.WriteProfileString(kSettingsSection, kZnoUserNameEntry, userName);
    const bool protectedPassword = WriteProtectedProfileString(store, protector, kSettingsSection,
                                                               kZnoPasswordEntry, password);
    return user && protectedPassword;
}
