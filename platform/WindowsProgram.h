#pragma once
// What a Windows program needs of Wine: whether it is a 32-bit or a 64-bit program, and whether
// the Wine on this machine has the part that runs 32-bit ones. Looks at files only; runs nothing.

#include <optional>
#include <string>
#include <vector>

enum class WindowsProgramBits {
    Bits32, // PE32: optional-header magic 0x10b
    Bits64, // PE32+: optional-header magic 0x20b
};

// Read from the PE header: the 32-bit offset at 0x3C names the "PE\0\0" signature, whose
// optional header's magic follows 24 bytes after it. Null for a file that is no such program
// (a bare "MZ" stub, another magic, a file cut short) or cannot be read.
std::optional<WindowsProgramBits> ReadWindowsProgramBits(const std::string& path);

enum class Wine32Support {
    Present,
    Missing, // only the 64-bit loader is installed (Debian's "wine" without "wine32:i386")
    Unknown, // nothing here tells; a start is tried
};

// Whether the program `wine` (as found on PATH) starts 32-bit programs. An ELF executable is the
// loader itself: a 32-bit one runs them; what a 64-bit one runs is not told by its file. A
// launcher script, as Debian's /usr/bin/wine is, picks the loader from Wine's loader folder
// ../lib/wine beside it: the 32-bit "wine" when it is there, else "wine64".
Wine32Support FindWine32Support(const std::string& wine);

// What starts a Windows program as a process of its own, so that the process started is the
// program's and a signal to it reaches the program.
struct WineLoader {
    std::string program; // to execute, with itself as argv[0]
    // "NAME=value" entries the program gets where our environment has no such name: what the
    // launcher script that is passed over would have set.
    std::vector<std::string> environmentDefaults;
};

// The program to start a Windows program of `bits` with, for the `wine` found on PATH. The
// 32-bit loader starts a 64-bit program only through a second process ("start.exe /exec"), so
// for a 64-bit program: beside a 32-bit loader, the "wine64" there when it is a 64-bit ELF
// executable; for a launcher script that would pick the 32-bit "wine" of its loader folder
// (../lib/wine), that folder's 64-bit "wine64", with the WINEDEBUG=fixme-all Debian's launcher
// sets. In every other case `wine` itself, which then runs the program in its own process.
WineLoader FindWineLoader(const std::string& wine, std::optional<WindowsProgramBits> bits);
