#pragma once
// The state of the three lock keys, as the X server's keyboard indicators show it.

#include <optional>

struct LockKeyState {
    std::optional<bool> caps; // null: unknown (no X display, or no such indicator)
    std::optional<bool> num;
    std::optional<bool> scroll;
};

struct _XDisplay; // Xlib's Display

// Reads the indicators of the display the application runs on; all unknown without one.
LockKeyState ReadLockKeys();
// The same for a given X connection (null: all unknown).
LockKeyState ReadLockKeysOf(_XDisplay* display);

// True when ReadLockKeys can learn anything, i.e. when polling is worth it.
bool CanReadLockKeys();
