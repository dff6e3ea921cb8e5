#include "platform/PosixShell.h"

#include "config/AsciiCase.h"
#include "platform/ChildStart.h"
#include "platform/GameLock.h"
#include "platform/WindowsProgram.h"
#include "platform/WinePrefix.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string parentDirectory(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return file.substr(0, slash);
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Why the file could not be looked at: missing in an existing directory (2), or the directory
// itself missing (3).
std::uintptr_t codeForStatFailure(int error, const std::string& file) {
    switch (error) {
    case ENOENT:
        return isDirectory(parentDirectory(file)) ? kShellFileNotFound : kShellPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return kShellPathNotFound;
    case EACCES:
        return kShellAccessDenied;
    case ENOMEM:
        return kShellOutOfMemory;
    default:
        return kShellFileNotFound;
    }
}

// Why the started program could not be executed.
std::uintptr_t codeForExecFailure(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case ETXTBSY:
        return kShellAccessDenied;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
    case EMFILE:
    case ENFILE:
        return kShellOutOfMemory;
    case ENOENT: // the interpreter or loader the file names is missing
        return kShellNoAssociation;
    case ENOTDIR:
        return kShellPathNotFound;
    default: // ENOEXEC, ELIBBAD, EISDIR, ...
        return kShellBadFormat;
    }
}

std::string joinPath(const std::string& directory, const std::string& name) {
    if (directory.empty())
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The entry of `directory` called `name` in some letter case; the first in byte order when there
// are several.
std::optional<std::string> entryIgnoringCase(const std::string& directory,
                                             const std::string& name) {
    DIR* handle = ::opendir(directory.empty() ? "." : directory.c_str());
    if (handle == nullptr)
        return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string candidate = entry->d_name;
        if (EqualsIgnoringAsciiCase(candidate, name) && (!found || candidate < *found))
            found = candidate;
    }
    ::closedir(handle);
    return found;
}

} // namespace

// The game's directory and Main.exe are named as Windows writes them, and Windows (like Wine)
// finds a file whatever its letter case on disk: "main.exe", "MAIN.EXE".
std::optional<std::string> ResolveIgnoringCase(const std::string& path) {
    std::string resolved;
    std::size_t start = 0;
    if (!path.empty() && path.front() == '/') {
        // Not `= "/"`: GCC 12 under the sanitizers misreads that as an overlapping copy.
        resolved.push_back('/');
        start = 1;
    }
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        std::string next = joinPath(resolved, part);
        struct stat info {};
        if (part != "." && part != ".." && ::lstat(next.c_str(), &info) != 0) {
            const std::optional<std::string> match = entryIgnoringCase(resolved, part);
            if (!match)
                return std::nullopt;
            next = joinPath(resolved, *match);
        }
        resolved = next;
    }
    return resolved;
}

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> FindProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        // An empty PATH entry means the current directory.
        const std::string directory =
            end > start ? directories.substr(start, end - start) : std::string(".");
        const std::string candidate = directory + "/" + name;
        if (isExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

// The program a start would run: the file found for the name, and whether it is a Windows
// program; or the result code of why there is none.
struct Program {
    std::uintptr_t failure = 0; // 0: found
    std::string file;
    bool windows = false;
};

Program findProgram(const std::string& file) {
    Program program;
    program.file = file;
    struct stat info {};
    if (::stat(program.file.c_str(), &info) != 0) {
        const int error = errno;
        const std::optional<std::string> matched =
            error == ENOENT ? ResolveIgnoringCase(file) : std::nullopt;
        if (!matched || ::stat(matched->c_str(), &info) != 0) {
            program.failure = codeForStatFailure(error, file);
            return program;
        }
        program.file = *matched;
    }
    if (!S_ISREG(info.st_mode)) {
        program.failure = kShellBadFormat;
        return program;
    }
    const std::optional<bool> windows = IsWindowsProgram(program.file);
    if (!windows) {
        program.failure = errno == EACCES ? kShellAccessDenied : kShellFileNotFound;
        return program;
    }
    program.windows = *windows;
    return program;
}

// Only absolute paths are turned into Windows form, so only they can name another file there.
std::optional<RefusedArgument> refusedForWindows(const std::string& prefix,
                                                 const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.empty() || argument.front() != '/')
            continue;
        if (std::optional<WindowsPathProblem> problem = FindWindowsFormProblem(prefix, argument))
            return RefusedArgument{i, std::move(*problem)};
    }
    return std::nullopt;
}

// Root may own the game's folder and Main.exe (a game installed for every account); any other
// account could change what we would run.
bool ownedByUsOrRoot(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 || info.st_uid == ::getuid() || info.st_uid == 0;
}

// Wine refuses a prefix of another account, and what it registers is not ours to trust.
bool isForeignPrefix(const std::string& prefix) {
    struct stat info {};
    return !prefix.empty() && ::stat(prefix.c_str(), &info) == 0 && info.st_uid != ::getuid();
}

// A prefix made by a Wine without its 32-bit part has a syswow64 folder with nothing in it; a
// 32-bit program then ends with "could not load kernel32.dll". A prefix of the 32-bit Wine
// alone has no such folder.
bool lacks32BitPart(const std::string& prefix) {
    const std::string syswow64 = prefix + "/drive_c/windows/syswow64";
    return isDirectory(syswow64) && !ResolveIgnoringCase(syswow64 + "/kernel32.dll");
}

} // namespace

ProgramStartPlan PlanProgramStart(const std::string& winePrefix, const std::string& file,
                                  const std::vector<std::string>& arguments) {
    ProgramStartPlan plan;
    const Program found = findProgram(file);
    if (found.failure != 0) {
        plan.failureCode = found.failure;
        return plan;
    }
    const std::string& actual = found.file;
    if (!ownedByUsOrRoot(parentDirectory(actual)) || !ownedByUsOrRoot(actual)) {
        plan.failureCode = kShellAccessDenied;
        plan.obstacle = StartObstacle::ForeignGameFolder;
        return plan;
    }
    if (isForeignPrefix(winePrefix)) {
        plan.failureCode = kShellAccessDenied;
        plan.obstacle = StartObstacle::ForeignPrefix;
        return plan;
    }

    ProgramStart start;
    if (found.windows) {
        // A Windows path would name another file than the one meant: one that someone else
        // may have put there.
        if (refusedForWindows(winePrefix, arguments)) {
            plan.failureCode = kShellAccessDenied;
            return plan;
        }
        const std::optional<std::string> wine = FindProgramOnPath("wine");
        if (!wine) {
            plan.failureCode = kShellNoAssociation;
            plan.obstacle = StartObstacle::NoWine;
            return plan;
        }
        const std::optional<WindowsProgramBits> bits = ReadWindowsProgramBits(actual);
        if (bits == WindowsProgramBits::Bits32 &&
            FindWine32Support(*wine) == Wine32Support::Missing) {
            plan.failureCode = kShellBadFormat;
            plan.obstacle = StartObstacle::NoWine32;
            return plan;
        }
        if (bits == WindowsProgramBits::Bits32 && lacks32BitPart(winePrefix)) {
            plan.failureCode = kShellBadFormat;
            plan.obstacle = StartObstacle::NoPrefix32;
            return plan;
        }
        // The game's own process is the one started, so that its pid is the one to signal.
        WineLoader loader = FindWineLoader(*wine, bits);
        start.argv.push_back(loader.program == *wine ? std::string("wine") : loader.program);
        start.program = std::move(loader.program);
        start.environmentDefaults = std::move(loader.environmentDefaults);
        // A relative name could be taken for one of wine's own options.
        start.argv.push_back(actual.front() == '/' ? actual : "./" + actual);
        // The program lives in Windows: give it the Windows form of every absolute path, or the
        // path unchanged when no drive of the prefix leads to it.
        for (const std::string& argument : arguments) {
            if (!argument.empty() && argument.front() == '/')
                start.argv.push_back(PosixPathToWindows(winePrefix, argument).value_or(argument));
            else
                start.argv.push_back(argument);
        }
    } else {
        if (::access(actual.c_str(), X_OK) != 0) {
            // Not a Windows program, so not wine's either: say what the file is.
            struct stat info {};
            plan.failureCode = kShellNoAssociation;
            plan.obstacle = ::stat(actual.c_str(), &info) == 0 && info.st_size == 0
                                ? StartObstacle::EmptyFile
                                : StartObstacle::NotAProgram;
            return plan;
        }
        start.program = actual;
        start.argv.push_back(actual);
        start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
    }
    plan.start = std::move(start);
    return plan;
}

std::optional<bool> IsWindowsProgram(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char magic[2] = {};
    const ssize_t got = ::read(fd, magic, sizeof magic);
    const int error = errno;
    ::close(fd);
    errno = error;
    return got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

std::uintptr_t CodeForExecFailure(int error) {
    return codeForExecFailure(error);
}

PosixShellService::PosixShellService(std::string winePrefix)
    : m_winePrefix(std::move(winePrefix)) {}

std::optional<RefusedArgument>
PosixShellService::FindRefusedArgument(const std::string& file,
                                       const std::vector<std::string>& arguments) {
    const Program found = findProgram(file);
    if (found.failure != 0 || !found.windows)
        return std::nullopt;
    return refusedForWindows(m_winePrefix, arguments);
}

StartObstacle PosixShellService::FindStartObstacle(const std::string& file) {
    return PlanProgramStart(m_winePrefix, file, {}).obstacle;
}

ShellExecuteResult PosixShellService::ShellExecuteEx(const std::string& file,
                                                     const std::vector<std::string>& arguments,
                                                     const ShellExecuteOptions& options) {
    const ProgramStartPlan plan = PlanProgramStart(m_winePrefix, file, arguments);
    if (!plan.start)
        return {plan.failureCode, 0};
    ProgramStart start = *plan.start;
    Result<GameLockFile> lock;
    if (!options.gameLockFor.empty()) {
        lock = GameLockFile::Open(options.gameLockFor, options.gameLockGivenAs);
        if (!lock.ok)
            return {kShellAccessDenied, 0};
        start.gameLock = &lock.value;
    }
    ChildSetup detached;
    detached.detached = true;
    detached.nullInput = options.nullInput;
    detached.output = options.output;
    const StartedChild started = StartChild(start, detached);
    if (started.error == kGameLockHeld)
        return {kShellSharingViolation, 0};
    if (started.error != 0)
        return {codeForExecFailure(started.error), 0};
    return {kShellStarted, started.pid};
}

Result<std::optional<GameLockHolder>>
PosixShellService::FindRunningGame(const std::string& configPath) {
    return FindGameLockHolder(configPath);
}
