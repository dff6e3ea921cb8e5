#pragma once
// The lock a supervised server holds on its configuration file, so that a second start with the
// same file is refused while it runs: an flock on a file named after the configuration file's
// canonical path, in $XDG_RUNTIME_DIR/pyrelok32 or else in /tmp/pyrelok32-<uid>.

#include "config/Result.h"

#include <string>

class GameLock {
public:
    enum class State {
        Held,   // ours until destroyed
        Busy,   // another process holds it; `holder` says which, when it wrote that down
        Failed, // no lock could be made; `problem` says why
    };

    // Takes the lock for `configPath` (an existing file) without waiting.
    static GameLock Acquire(const std::string& configPath);

    GameLock(GameLock&& other) noexcept;
    GameLock& operator=(GameLock&&) = delete;
    GameLock(const GameLock&) = delete;
    ~GameLock();

    State state() const { return m_state; }
    const std::string& lockPath() const { return m_lockPath; }
    const std::string& holder() const { return m_holder; }
    const std::string& problem() const { return m_problem; }

private:
    GameLock() = default;

    State m_state = State::Failed;
    int m_fd = -1;
    std::string m_lockPath;
    std::string m_holder;
    std::string m_problem;
};

// The directory the locks live in, made when missing; or why it cannot be made or is not private
// to this user.
Result<std::string> GameLockDirectory();
