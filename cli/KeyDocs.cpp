/*
 * Turns the table of ServerConfigKeys() into set's help, the word lists of the bash completion and
 * the key entries of the manual page. The help and the manual take the description of a key's
 * values from valueWords, so they agree. The two Fill functions change the template in place
 * through replace and pass on its false when a placeholder is missing. The wrapping helpers count
 * bytes as columns.
 */
#include "cli/KeyDocs.h"

#include "config/ConfigCheck.h"
#include "config/ServerConfigFile.h"

#include <algorithm>

namespace {

using Kind = ServerConfigKey::Kind;

// What a key takes, in a few words: "integer, 2 to 16", "Anarchy or Capture The Flag".
std::string valueWords(const ServerConfigKey& key) {
    switch (key.kind) {
    case Kind::Text:
        if (IsPasswordKey(key))
            return "text, only on standard input (--password-stdin)";
        return IsRequiredKey(key) ? "text, not empty" : "text";
    case Kind::Choice:
        return std::string(key.choice->names[0]) + " or " + key.choice->names[1];
    case Kind::Integer:
    case Kind::Decimal:
        // Asked before the general limits, because this key takes 0 besides its range, which one
        // lower and one upper bound could not say.
        if (IsHostPortKey(key))
            return "integer, " + std::to_string(kNetworkPortLimits.lower) + " to " +
                   std::to_string(kNetworkPortLimits.upper) + ", or 0 as a new file has it";
        if (!key.limits)
            return "integer";
        return "integer, " + std::to_string(key.limits->lower) + " to " +
               std::to_string(key.limits->upper);
    case Kind::Flag:
        return "0 or 1";
    }
    return {};
}

// For the completion's `case` patterns, which are in lower case; the list of keys it offers keeps
// the table's spelling.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

// A word for bash, in single quotes.
std::string shellQuoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        // Bash has no escape inside single quotes, so the quotes are closed, a quote is written
        // with a backslash, and they are opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

} // namespace

std::string Roff(std::string_view text) {
    std::string out;
    // "\&" prints nothing but takes the first place on the line, so that ".x" is read as text.
    // Only the start of `text` is looked at, hence it must be a single line.
    if (!text.empty() && (text.front() == '.' || text.front() == '\''))
        out += "\\&";
    for (const char c : text) {
        // "\\e" prints a backslash, "\\-" a hyphen that stays one.
        if (c == '\\' || c == '-')
            out += '\\';
        out += c == '\\' ? 'e' : c;
    }
    return out;
}

std::string WrappedHelpEntry(const std::string& term, std::string_view text) {
    // The continuation lines are indented by the whole length of the term, so the caller must have
    // padded it already.
    const std::size_t indent = term.size();
    std::string out = term;
    std::size_t column = indent;
    std::size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view word = text.substr(at, end - at);
        // The blank before the word counts as well: from column 88 a word of three letters ends at
        // 92 and stays, one of four would end at 93 and goes down. The first word is never moved,
        // however long it is.
        if (!first && column + 1 + word.size() > 92) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
        at = end + 1;
    }
    return out + "\n";
}

std::string HelpList(const std::vector<HelpListEntry>& entries) {
    std::size_t width = 0;
    for (const HelpListEntry& entry : entries)
        width = std::max(width, entry.term.size());
    std::string text;
    for (const HelpListEntry& entry : entries) {
        std::string term(2, ' ');
        term += entry.term;
        // Two blanks before the term and at least two after it: when the longest term has 10
        // characters, each text starts after 14 columns.
        term.resize(width + 4, ' ');
        text += WrappedHelpEntry(term, entry.text);
    }
    return text;
}

namespace {

// Replaces the first occurrence only, and leaves `text` untouched when there is none.
bool replace(std::string& text, std::string_view placeholder, const std::string& by) {
    const std::size_t at = text.find(placeholder);
    if (at == std::string::npos)
        return false;
    text.replace(at, placeholder.size(), by);
    return true;
}

// Words joined by " " from `column` on, the line broken with " \\" and continued after `indent`
// blanks where it would pass 100 columns.
std::string wrappedWords(const std::vector<std::string>& words, std::size_t column,
                         std::size_t indent) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) {
            // The 2 keeps room for the " \" that follows if the next word has to go down: from
            // column 90 a word of 7 just fits, one of 8 starts a new line.
            if (column + 1 + word.size() + 2 > 100) {
                out += " \\\n" + std::string(indent, ' ');
                column = indent;
            } else {
                out += ' ';
                ++column;
            }
        }
        out += word;
        column += word.size();
    }
    return out;
}

} // namespace

std::string SetKeysHelp() {
    // The entries hold views of the key names, not copies, but own the words about the values.
    std::vector<HelpListEntry> keys;
    for (const ServerConfigKey& key : ServerConfigKeys())
        keys.push_back({key.name, valueWords(key)});
    std::string text = "Keys (any letter case) and their values:\n" + HelpList(keys);
    text +=
        "Choice names in any letter case. An integer must be stored as typed: within 32 bits\n"
        "and the 31 characters the form reads. The ZNO password is never taken from the\n"
        "command line: --password-stdin reads one line from standard input, or asks for it\n"
        "without echo on a terminal.\n"
        "\n"
        "--from-file FILE (or - for standard input) takes one KEY=VALUE a line, as on the\n"
        "command line; blank lines and lines starting with # are skipped, the password is not\n"
        "taken there, and a line that is not KEY=VALUE is named by its number, not shown.\n"
        "--from-file and --password-stdin read at most 1 MiB and refuse more.\n"
        "\n"
        "--check changes nothing and stores nothing, and says changed or unchanged as the\n"
        "real run would, with the same status. --diff prints a unified diff of the file's\n"
        "lines (without their line ends, the password masked, control characters escaped as\n"
        "show does) before the word. --json prints one object instead:\n"
        "{\"changed\": true|false, \"keys\": {KEY: {\"before\": ..., \"after\": ...}}} with each\n"
        "key whose value in the file changes (all nineteen for a new file), numbers as\n"
        "numbers, null where the file lacks the key, the password masked; with --diff also\n"
        "\"diff\". A new file needs a game name.\n"
        "\n"
        "Examples:\n"
        "  pyrelok32-cli set ffa.cfg --check --diff MaxPlayers=16\n"
        "  pyrelok32-cli set ffa.cfg --json --from-file friday.values\n"
        "  printf 'HostPort=2300\\nPPS=10\\n' | pyrelok32-cli set ffa.cfg --from-file -";
    return text;
}

bool FillBashCompletion(std::string& templateText) {
    std::vector<std::string> keys;
    std::vector<std::string> flags;
    std::string cases;
    for (const ServerConfigKey& key : ServerConfigKeys()) {
        // The password is not offered, since set does not take it on the command line.
        if (!IsPasswordKey(key))
            keys.push_back(key.name);
        // The flags are only collected here: they share one branch, as all of them take 0 and 1,
        // while each choice key gets a branch with its own two names.
        if (key.kind == Kind::Flag)
            flags.push_back(lower(key.name));
        if (key.kind != Kind::Choice)
            continue;
        cases += "            " + lower(key.name) + ") names=(" +
                 shellQuoted(key.choice->names[0]) + " " + shellQuoted(key.choice->names[1]) +
                 ") ;;\n";
    }
    // Each flag carries the separator that follows it, so a line can break between flags but not
    // before a "|": a, b and c become "a |", "b |" and "c)".
    std::vector<std::string> alternatives;
    for (std::size_t i = 0; i < flags.size(); ++i)
        alternatives.push_back(flags[i] + (i + 1 < flags.size() ? " |" : ")"));
    // The 12 is the width of the blanks written first, so the wrapping counts from the true
    // column. With or without flags, the text ends without a line break.
    if (!flags.empty())
        cases += "            " + wrappedWords(alternatives, 12, 16) + " names=(0 1) ;;";
    else if (!cases.empty())
        cases.pop_back();
    // When the second placeholder is missing, the first has been replaced already, so after false
    // the template must not be used. The key words start after the text of the `for` line, whose
    // length is therefore the first column.
    return replace(templateText, "@VALUE_CASES@", cases) &&
           replace(templateText, "@KEYS@",
                   wrappedWords(keys, std::string_view("    for key in ").size(), 8));
}

bool FillManPageKeys(std::string& templateText) {
    std::string entries;
    for (const ServerConfigKey& key : ServerConfigKeys()) {
        std::string words = valueWords(key);
        // Done before Roff, which may put an escape in front of the first letter. "integer, 2 to
        // 16" becomes "Integer, 2 to 16"; "0 or 1" stays as it is.
        words[0] =
            static_cast<char>(words[0] >= 'a' && words[0] <= 'z' ? words[0] - 'a' + 'A' : words[0]);
        entries += ".TP\n.B " + Roff(key.name) + "\n" + Roff(words) + ".\n";
    }
    if (!entries.empty())
        entries.pop_back();
    return replace(templateText, "@KEYS@", entries);
}
