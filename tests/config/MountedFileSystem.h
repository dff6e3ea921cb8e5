#pragma once
// Mounts a file system for a test, as root: NTFS (ntfs-3g), exFAT (exfat-fuse) or FAT (the
// kernel's vfat) on an image, or sshfs served by the real SFTP server as another account. Says
// why where that cannot be done here; unmounts and ends every process it started, with bounded
// waits.

#include "tests/config/TempDir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mounted {

using namespace std::chrono_literals;

// The environment every program the test starts gets: nothing of the user's.
inline std::vector<std::string> cleanEnvironment(const std::string& home) {
    return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + home, "LC_ALL=C"};
}

// Starts `argv` with the clean environment, its output going to `log`.
inline pid_t start(const std::vector<std::string>& argv, const std::string& home,
                   const std::string& log) {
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
inline int finish(pid_t pid, std::chrono::milliseconds limit) {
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
inline int run(const std::vector<std::string>& argv, const std::string& home,
               const std::string& log) {
    return finish(start(argv, home, log), 20s);
}

inline bool isMountPoint(const std::string& path) {
    struct stat here {
    }, parent{};
    return stat(path.c_str(), &here) == 0 && stat((path + "/..").c_str(), &parent) == 0 &&
           here.st_dev != parent.st_dev;
}

inline std::string tail(const std::string& log) {
    const std::string text = readFile(log);
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

enum class Kind { Ntfs3g, Exfat, Vfat, Sshfs };

// One mounted file system, with what serves it; unmounted and ended when it goes.
class Mount {
public:
    // `name` is the mount point's, in `work`; with `served`, an sshfs mount serves that folder
    // (another mount's served()), as a second machine sharing the folder does.
    Mount(const TempDir& work, Kind kind, const std::string& options,
          const std::string& name = "mnt", const std::string& served = {})
        : m_work(work), m_served(served.empty() ? work.path("served") : served) {
        m_point = work.path(name);
        m_log = work.path(name + ".log");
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
    const std::string& served() const { return m_served; }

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
            const std::string server = m_point + ".server";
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
    std::string m_served;
    std::string m_point, m_log, m_loop, m_skip;
    pid_t m_server = -1;
};

} // namespace mounted
