#include "config/ConfigCheck.h"

#include "config/ConfigRules.h"
#include "config/Windows1252.h"

#include <optional>
#include <ostream>
#include <sstream>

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
std::vector<std::string> gameReadWarnings(const ServerConfigKey& key, std::string_view text,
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

std::string_view MaskedViewIfPassword(const ServerConfigKey& key, std::string_view value) {
    return IsPasswordKey(key) && !value.empty() ? kMaskedPassword : value;
}

std::string ShownValue(const ServerConfigKey& key, const ServerConfig& config) {
    std::string number;
    return Utf8FromWindows1252(ShownText(key, config, number));
}

std::string_view ShownText(const ServerConfigKey& key, const ServerConfig& config,
                           std::string& number) {
    switch (key.kind) {
    case Kind::Text:
        return config.*key.text;
    case Kind::Choice:
        // The reader gives only 0 or 1.
        return key.choice->names[config.*key.number == 0 ? 0 : 1];
    case Kind::Integer:
    case Kind::Decimal:
    case Kind::Flag:
        number = std::to_string(config.*key.number);
        return number;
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
    const auto& keys = ServerConfigKeys();
    // Each value is held once, here, whatever is said about it: in the record for a text key,
    // in `texts` for the others.
    auto read = std::make_shared<ConfigFindings::Read>();
    ServerConfig& config = read->config;
    const std::vector<std::optional<std::string_view>> raw = FindServerConfigRawTexts(file);
    read->texts.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ReadServerConfigKey(keys[i], raw[i], file.hasUtf8Bom(), config);
        if (raw[i] && keys[i].kind != Kind::Text)
            read->texts[i] =
                file.hasUtf8Bom() ? Windows1252FromUtf8(*raw[i]) : std::string(*raw[i]);
    }
    const auto textOf = [&](std::size_t i) -> std::optional<std::string_view> {
        if (!raw[i])
            return std::nullopt;
        if (keys[i].kind == Kind::Text)
            return std::string_view(config.*keys[i].text);
        return std::string_view(*read->texts[i]);
    };

    const std::vector<std::size_t> order = KeysInFileOrder(file);
    ConfigFindings findings;
    for (const std::size_t index : order) {
        const ServerConfigKey& key = keys[index];
        if (Result<> accepted = formAccepts(key, config); !accepted.ok) {
            std::string number;
            std::string_view shown = ShownText(key, config, number);
            if (!number.empty())
                shown = read->shown.emplace_back(std::move(number));
            findings.problems.push_back({&key, shown, std::move(accepted.reason)});
        }
    }
    for (const std::size_t index : order) {
        const ServerConfigKey& key = keys[index];
        const std::optional<std::string_view> text = textOf(index);
        if (!text)
            continue;
        for (std::string& message : gameReadWarnings(key, *text, config))
            findings.warnings.push_back(
                {&key, MaskedViewIfPassword(key, *text), std::move(message)});
    }
    findings.read = std::move(read);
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
    std::ostringstream line;
    WriteFindingLine(line, finding);
    return std::move(line).str();
}

void WriteFindingLine(std::ostream& out, const ConfigFinding& finding) {
    out << finding.key->name << '=';
    WriteUtf8FromWindows1252(finding.value, [&](std::string_view piece) { out << OneLine(piece); });
    out << ": " << finding.message;
}
