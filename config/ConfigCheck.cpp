#include "config/ConfigCheck.h"

#include "config/ConfigRules.h"
#include "config/Windows1252.h"

#include <optional>

namespace {

using Kind = ServerConfigKey::Kind;

// What the pages refuse. The integer text rule never refuses here: a page shows the number
// read, in decimal.
Result<> formAccepts(const ServerConfigKey& key, const ServerConfig& config) {
    if (key.limits && !InRange(config.*key.number, *key.limits))
        return Result<>::Failure(FormatRangeRefusal(*key.limits));
    if (IsRequiredKey(key) && (config.*key.text).empty())
        return Result<>::Failure(kGameNameRefusal);
    return Result<>::Success();
}

// `text` is the value as the file has it, `config` what the reader made of the whole file.
std::vector<std::string> gameReadWarnings(const ServerConfigKey& key, const std::string& text,
                                          const ServerConfig& config) {
    std::vector<std::string> warnings;
    if (text.size() > kGameReadsChars)
        warnings.push_back(kLongerThanGameReads);
    if (key.kind == Kind::Choice) {
        const auto& names = key.choice->names;
        if (!EqualsIgnoringAsciiCase(text, names[0]) && !EqualsIgnoringAsciiCase(text, names[1]))
            warnings.push_back(std::string("no ") + key.choice->listName +
                               " of that name; the names are " + ChoiceNamesText(key));
    }
    if (IsNumberKey(key)) {
        const std::string readAs = "the game reads " + std::to_string(config.*key.number);
        if (!ParseIntegerText(text))
            warnings.push_back("not an integer; " + readAs);
        else if (key.kind == Kind::Flag && config.*key.number != 0 && config.*key.number != 1)
            warnings.push_back("a flag is 0 or 1; " + readAs);
    }
    return warnings;
}

} // namespace

bool IsNumberKey(const ServerConfigKey& key) {
    return key.kind == Kind::Integer || key.kind == Kind::Decimal || key.kind == Kind::Flag;
}

bool IsPasswordKey(const ServerConfigKey& key) {
    return key.text == &ServerConfig::m_strZNOPassword;
}

bool IsRequiredKey(const ServerConfigKey& key) {
    return key.text == &ServerConfig::m_strGameName;
}

std::string MaskedIfPassword(const ServerConfigKey& key, std::string value) {
    return IsPasswordKey(key) && !value.empty() ? kMaskedPassword : value;
}

std::string ShownValue(const ServerConfigKey& key, const ServerConfig& config) {
    switch (key.kind) {
    case Kind::Text:
        return Utf8FromWindows1252(config.*key.text);
    case Kind::Choice:
        // The reader gives only 0 or 1.
        return Utf8FromWindows1252(key.choice->names[config.*key.number == 0 ? 0 : 1]);
    case Kind::Integer:
    case Kind::Decimal:
    case Kind::Flag:
        return std::to_string(config.*key.number);
    }
    return {};
}

std::string ChoiceNamesText(const ServerConfigKey& key) {
    std::string text;
    for (const char* name : key.choice->names) {
        if (!text.empty())
            text += ", ";
        text += '"';
        text += Utf8FromWindows1252(name);
        text += '"';
    }
    return text;
}

Result<ConfigValue> ParseConfigValue(const ServerConfigKey& key, std::string_view utf8) {
    using Parsed = Result<ConfigValue>;
    switch (key.kind) {
    case Kind::Text: {
        Result<std::string> ansi = ExactWindows1252FromUtf8(utf8);
        if (!ansi.ok)
            return Parsed::Failure(std::move(ansi.reason));
        if (!IsWritableValue(ansi.value))
            return Parsed::Failure("a line break cannot be stored in the file");
        if (IsRequiredKey(key) && ansi.value.empty())
            return Parsed::Failure(kGameNameRefusal);
        return Parsed::Success({&key, std::move(ansi.value), 0});
    }
    case Kind::Choice: {
        const auto& names = key.choice->names;
        for (const std::int32_t index : {0, 1}) {
            if (EqualsIgnoringAsciiCase(utf8, names[static_cast<std::size_t>(index)]))
                return Parsed::Success({&key, {}, index});
        }
        return Parsed::Failure(std::string("the ") + key.choice->listName + " is one of " +
                               ChoiceNamesText(key));
    }
    case Kind::Integer:
    case Kind::Decimal: {
        const std::optional<std::int32_t> number = ParseIntegerText(utf8);
        if (!number)
            return Parsed::Failure(kIntegerRefusal);
        if (key.limits && !InRange(*number, *key.limits))
            return Parsed::Failure(FormatRangeRefusal(*key.limits));
        return Parsed::Success({&key, {}, *number});
    }
    case Kind::Flag:
        if (utf8 != "0" && utf8 != "1")
            return Parsed::Failure("a flag is 0 or 1");
        return Parsed::Success({&key, {}, utf8 == "1" ? 1 : 0});
    }
    return Parsed::Failure("unknown kind of key");
}

void ApplyConfigValue(const ConfigValue& value, ServerConfig& config) {
    if (value.key->kind == Kind::Text)
        config.*value.key->text = value.text;
    else
        config.*value.key->number = value.number;
}

ConfigFindings CheckServerConfig(const ProfileFile& file) {
    const ServerConfig config = ReadServerConfig(file);
    const auto& keys = ServerConfigKeys();
    const std::vector<std::optional<std::string>> texts = FindServerConfigTexts(file);
    const std::vector<std::size_t> order = KeysInFileOrder(file);
    ConfigFindings findings;
    for (const std::size_t index : order) {
        const ServerConfigKey& key = keys[index];
        if (Result<> accepted = formAccepts(key, config); !accepted.ok)
            findings.problems.push_back(
                {&key, ShownValue(key, config), std::move(accepted.reason)});
    }
    for (const std::size_t index : order) {
        const ServerConfigKey& key = keys[index];
        const std::optional<std::string>& text = texts[index];
        if (!text)
            continue;
        for (std::string& message : gameReadWarnings(key, *text, config))
            findings.warnings.push_back(
                {&key, MaskedIfPassword(key, Utf8FromWindows1252(*text)), std::move(message)});
    }
    return findings;
}

std::string OneLine(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string FindingLine(const ConfigFinding& finding) {
    std::string line = finding.key->name;
    line += '=';
    line += OneLine(finding.value);
    line += ": ";
    line += finding.message;
    return line;
}
