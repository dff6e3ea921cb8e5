#pragma once
// The texts that list the server configuration file's keys with their kinds and limits, made
// from ServerConfigKeys(): set's help, and at build time the bash completion's key words and the
// manual page's KEYS section.

#include <string>
#include <string_view>
#include <vector>

// set's help footer: each key (the password named as taken from standard input only) and what
// it takes.
std::string SetKeysHelp();

// `templateText` with "@KEYS@" replaced by the keys set takes on the command line and
// "@VALUE_CASES@" by the `case` branches that offer each choice key's names and each flag's 0
// and 1; false when a placeholder is missing.
bool FillBashCompletion(std::string& templateText);

// `templateText` with "@KEYS@" replaced by the manual page's entries, one .TP each; false when
// the placeholder is missing.
bool FillManPageKeys(std::string& templateText);

// Text for a line of the manual page's source: backslashes and hyphens escaped, a leading dot or
// quote kept from being read as a request.
std::string Roff(std::string_view text);

// "<term><text>" for a help footer, the text broken into lines of at most 92 columns that go on
// under its first column.
std::string WrappedHelpEntry(const std::string& term, std::string_view text);

// One entry of a help footer's list: a name and what the footer says of it.
struct HelpListEntry {
    std::string_view term;
    std::string text;
};

// A help footer's list, an entry a line: each term two blanks in and padded to one column, two
// blanks past the longest term, then its text broken as WrappedHelpEntry breaks it.
std::string HelpList(const std::vector<HelpListEntry>& entries);
