// Saves on the file systems where these files really live, which show the user's own files
// under another owner or with one fixed mode: NTFS (ntfs-3g), exFAT (exfat-fuse), FAT (the
// kernel's vfat) on an image, and sshfs. Each is mounted here by the test itself, as root, and
// skipped with the reason where that cannot be done; everything is unmounted and every process
// it started is ended, with bounded waits.
#include "OtherAccount.h"
#include "TempDir.h"
#include "config/FileIo.h"
#include "config/ServerConfigFile.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The environment every program the test starts gets: nothing of the user's.
std::vector<std::string> cleanEnvironment(const std::string& home) {
    return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + home, "LC_ALL=C"};
}

// Starts `argv` with the clean environment, its output going to `log`.
pid_t start(const std::vector<std::string>& argv, const std::string& home, const std::string& log) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    }
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0)
        dup2(in, STDIN_FILENO);
    std::vector<std::string> env = cleanEnvironment(home);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

// Waits up to `limit` for `pid`; kills it when it is still there. The exit status, or -1.
int finish(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// Runs a short command to its end (at most 20 s).
int run(const std::vector<std::string>& argv, const std::string& home, const std::string& log) {
    return finish(start(argv, home, log), 20s);
}

bool isMountPoint(const std::string& path) {
    struct stat here {
    }, parent{};
    return stat(path.c_str(), &here) == 0 && stat((path + "/..").c_str(), &parent) == 0 &&
           here.st_dev != parent.st_dev;
}

std::string tail(const std::string& log) {
    const std::string text = readFile(log);
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

enum class Kind { Ntfs3g, Exfat, Vfat, Sshfs };

// One mounted file system, with what serves it; unmounted and ended when it goes.
class Mount {
public:
    Mount(const TempDir& work, Kind kind, const std::string& options) : m_work(work) {
        m_point = work.path("mnt");
        m_log = work.path("log");
        std::filesystem::create_directory(m_point);
        if (!prepare(kind, options))
            return;
        for (auto waited = 0ms; waited < 10s && !isMountPoint(m_point); waited += 50ms) {
            if (m_server > 0 && waitpid(m_server, nullptr, WNOHANG) == m_server) {
                m_server = -1;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        if (!isMountPoint(m_point))
            m_skip = "could not mount: " + tail(m_log);
    }
    ~Mount() {
        if (isMountPoint(m_point)) {
            const std::vector<std::string> unmount =
                m_server > 0 ? std::vector<std::string>{"/usr/bin/fusermount", "-u", m_point}
                             : std::vector<std::string>{"/usr/bin/umount", m_point};
            if (run(unmount, m_work.path(), m_log) != 0)
                run({"/usr/bin/umount", "-l", m_point}, m_work.path(), m_log);
        }
        if (m_server > 0)
            finish(m_server, 10s);
        if (!m_loop.empty())
            run({"/usr/sbin/losetup", "-d", m_loop}, m_work.path(), m_log);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    // Why the test cannot run here; empty when the file system is mounted.
    const std::string& skipReason() const { return m_skip; }
    const std::string& point() const { return m_point; }
    // sshfs: the folder on the server's side.
    std::string served() const { return m_work.path("served"); }

private:
    bool need(const std::string& program) {
        if (access(program.c_str(), X_OK) == 0)
            return true;
        m_skip = program + " is not installed";
        return false;
    }
    bool made(const std::vector<std::string>& argv) {
        if (run(argv, m_work.path(), m_log) == 0)
            return true;
        m_skip = argv[0] + " failed: " + tail(m_log);
        return false;
    }
    bool prepare(Kind kind, const std::string& options) {
        if (access("/dev/fuse", R_OK | W_OK) != 0 && kind != Kind::Vfat) {
            m_skip = "/dev/fuse is not usable here";
            return false;
        }
        const std::string image = m_work.path("image");
        const auto sized = [&] {
            std::ofstream(image).close();
            return truncate(image.c_str(), 32 << 20) == 0;
        };
        const std::string opts = "allow_other" + (options.empty() ? "" : "," + options);
        switch (kind) {
        case Kind::Ntfs3g:
            if (!need("/usr/sbin/mkntfs") || !need("/usr/bin/ntfs-3g") || !sized() ||
                !made({"/usr/sbin/mkntfs", "-F", "-Q", "-q", image}))
                return false;
            m_server = start({"/usr/bin/ntfs-3g", "-o", "no_detach," + opts, image, m_point},
                             m_work.path(), m_log);
            return true;
        case Kind::Exfat: {
            if (!need("/usr/sbin/mkfs.exfat") || !need("/usr/sbin/mount.exfat-fuse") ||
                !need("/usr/sbin/losetup") || !sized() || !made({"/usr/sbin/mkfs.exfat", image}) ||
                !loop(image))
                return false;
            // -d keeps it in the foreground, so that it can be waited for.
            m_server = start({"/usr/sbin/mount.exfat-fuse", "-d", "-o", opts, m_loop, m_point},
                             m_work.path(), m_log);
            return true;
        }
        case Kind::Vfat:
            if (!need("/usr/sbin/mkfs.vfat") || !need("/usr/sbin/losetup") || !sized() ||
                !made({"/usr/sbin/mkfs.vfat", image}) || !loop(image))
                return false;
            return made({"/usr/bin/mount", "-t", "vfat", "-o", options, m_loop, m_point});
        case Kind::Sshfs: {
            // The server's side runs the real SFTP server as another account (nobody, in a
            // second group), as a login to a server box does; it is reached over a pipe, so no
            // network, host key or login is involved.
            if (!need("/usr/bin/sshfs") || !need("/usr/lib/openssh/sftp-server") ||
                !need("/usr/bin/setpriv"))
                return false;
            std::filesystem::create_directory(served());
            chmod(served().c_str(), 01777);
            const std::string server = m_work.path("server");
            writeFile(server, "#!/bin/sh\nexec /usr/bin/setpriv --reuid=65534 --regid=65534 "
                              "--groups=1002 /usr/lib/openssh/sftp-server\n");
            chmod(server.c_str(), 0755);
            m_server = start({"/usr/bin/sshfs", "-f", "-o", "ssh_command=" + server + "," + opts,
                              "server:" + served(), m_point},
                             m_work.path(), m_log);
            return true;
        }
        }
        return false;
    }
    bool loop(const std::string& image) {
        const std::string out = m_work.path("loop");
        const pid_t pid = start({"/bin/sh", "-c", "exec losetup -f --show " + image + " >" + out},
                                m_work.path(), m_log);
        if (finish(pid, 20s) != 0) {
            m_skip = "no loop device: " + tail(m_log);
            return false;
        }
        m_loop = readFile(out);
        while (!m_loop.empty() && m_loop.back() == '\n')
            m_loop.pop_back();
        return !m_loop.empty();
    }

    const TempDir& m_work;
    std::string m_point, m_log, m_loop, m_skip;
    pid_t m_server = -1;
};

ServerConfig record(const char* name) {
    ServerConfig config;
    config.m_strGameName = name;
    config.m_strZNOPassword = "secret";
    return config;
}

void ageBy(const std::string& path, int seconds) {
    const timespec when[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW);
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// What a user does with the file on such a file system, run as the saving account; the first
// thing that is not as it should be, or empty.
std::string saveAsAUserWould(const std::string& folder, bool fixedModes) {
    const std::string path = folder + "/ffa.cfg";
    const std::string expectedWarning =
        fixedModes ? "every local user can read " + path + ", which holds the ZNO password" : "";
    WriteResult created = WriteServerConfigFile(record("New"), path);
    if (!created.ok)
        return "create: " + created.reason;
    if (created.warning != expectedWarning)
        return "create warned \"" + created.warning + "\"";
    if (ReadServerConfigFile(path).m_strGameName != "New")
        return "create: not read back";

    // A killed save's leftover, the user's own backup, and a save running elsewhere.
    const std::string old = folder + "/.ffa.cfg.pyrelok32-a1B2c3~";
    const std::string running = folder + "/.ffa.cfg.pyrelok32-d4E5f6~";
    const std::string backup = folder + "/.ffa.cfg.backup";
    for (const std::string& name : {old, running, backup})
        writeFile(name, "left");
    ageBy(old, kLeftoverAgeSeconds + 60);
    ageBy(backup, kLeftoverAgeSeconds + 60);
    const WriteResult changed = WriteServerConfigFile(record("Changed"), path);
    if (!changed.ok)
        return "change: " + changed.reason;
    if (std::filesystem::exists(old))
        return "change: the old leftover stayed";
    if (!std::filesystem::exists(running) || !std::filesystem::exists(backup))
        return "change: removed what was not its own leftover";
    std::filesystem::remove(running);
    std::filesystem::remove(backup);
    const WriteResult unchanged = WriteServerConfigFile(record("Changed"), path);
    if (!unchanged.ok)
        return "unchanged: " + unchanged.reason;
    if (namesIn(folder) != std::set<std::string>{"ffa.cfg"})
        return "a temporary file was left";

    // The user's own link, where the file system has links.
    if (symlink("ffa.cfg", (folder + "/link.cfg").c_str()) == 0) {
        const WriteResult linked = WriteServerConfigFile(record("Linked"), folder + "/link.cfg");
        if (!linked.ok)
            return "through the user's own link: " + linked.reason;
        if (ReadServerConfigFile(path).m_strGameName != "Linked")
            return "through the user's own link: not saved";
        std::filesystem::remove(folder + "/link.cfg");
    }

    // A read-only file, where the file system keeps the mode.
    struct stat st {};
    if (chmod(path.c_str(), 0444) == 0 && stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
        const std::string before = readFile(path);
        const WriteResult refused = WriteServerConfigFile(record("Refused"), path);
        if (refused.ok ||
            refused.reason != "You have no permission to change the file " + path + ".")
            return "a read-only file: " + (refused.ok ? "replaced" : refused.reason);
        if (readFile(path) != before)
            return "a read-only file: changed";
    }
    return {};
}

struct MountCase {
    const char* what;
    Kind kind;
    const char* options;
    Account saver;
    bool fixedModes; // the file system shows every file with one mode, whatever is asked
};

class OnMountedFileSystem : public ::testing::TestWithParam<MountCase> {};

TEST_P(OnMountedFileSystem, CreateChangeAndUnchangedSavesWorkAndLeaveNothing) {
    const MountCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempDir work;
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    Mount mount(work, c.kind, c.options);
    if (!mount.skipReason().empty())
        GTEST_SKIP() << c.what << ": " << mount.skipReason();
    const std::string folder = mount.point() + "/servers";
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0777);

    const ChildOutcome saved =
        RunAs(c.saver, [&] { return saveAsAUserWould(folder, c.fixedModes); });
    if (saved.end == ChildOutcome::End::CouldNotSwitch)
        GTEST_SKIP() << saved.text;
    ASSERT_EQ(saved.end, ChildOutcome::End::Returned) << saved.text;
    EXPECT_EQ(saved.text, "");
}

const Account kUser{1001, 1001};

INSTANTIATE_TEST_SUITE_P(
    Kinds, OnMountedFileSystem,
    ::testing::Values(
        MountCase{"ntfs-3g", Kind::Ntfs3g, "", kUser, true},
        MountCase{"ntfs-3g with uid=, root saving", Kind::Ntfs3g, "uid=1001,gid=1001", kRoot, true},
        MountCase{"ntfs-3g with permissions", Kind::Ntfs3g, "permissions", kUser, false},
        MountCase{"exFAT", Kind::Exfat, "", kRoot, true},
        MountCase{"exFAT with uid=, root saving", Kind::Exfat, "uid=1001,gid=1001", kRoot, true},
        MountCase{"exFAT with uid=", Kind::Exfat, "uid=1001,gid=1001", kUser, true},
        MountCase{"vfat with uid=, root saving", Kind::Vfat, "uid=1001,gid=1001", kRoot, true},
        MountCase{"sshfs", Kind::Sshfs, "", kUser, false},
        MountCase{"sshfs with idmap=user, root saving", Kind::Sshfs, "idmap=user", kRoot, false}),
    [](const auto& info) {
        std::string name;
        for (const char ch : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// sshfs without idmap shows the user's files as the server's account: a file of the user's
// shared with a group, in a sticky folder, is still the user's and keeps its group and mode.
TEST(OnSshfs, TheUsersFileKeepsItsGroupAndModeInAStickyFolder) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempDir work;
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    Mount mount(work, Kind::Sshfs, "");
    if (!mount.skipReason().empty())
        GTEST_SKIP() << mount.skipReason();
    // Made on the server's side by its account, as the user's earlier save over sshfs made it.
    const std::string served = mount.served() + "/ffa.cfg";
    writeFile(served, "[server config file]\r\nGameName=Old\r\n");
    ASSERT_EQ(chown(served.c_str(), 65534, 1002), 0);
    ASSERT_EQ(chmod(served.c_str(), 0640), 0);

    const std::string path = mount.point() + "/ffa.cfg";
    const ChildOutcome saved = RunAs(kUser, [&] {
        const WriteResult result = WriteServerConfigFile(record("New"), path);
        return result.ok ? std::string() : result.reason;
    });
    if (saved.end == ChildOutcome::End::CouldNotSwitch)
        GTEST_SKIP() << saved.text;
    ASSERT_EQ(saved.end, ChildOutcome::End::Returned) << saved.text;
    EXPECT_EQ(saved.text, "");
    struct stat st {};
    ASSERT_EQ(stat(served.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 1002u);
    EXPECT_EQ(ReadServerConfigFile(served).m_strGameName, "New");
}

} // namespace
