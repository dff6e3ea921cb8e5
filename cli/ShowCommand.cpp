#include "cli/ShowCommand.h"

#include "cli/ConfigFile.h"
#include "cli/Json.h"
#include "config/ConfigCheck.h"

#include <ostream>

int RunShow(const ShowOptions& options, const CliStreams& streams) {
    const Result<ProfileFile> opened = OpenConfigFile(options.file);
    if (!opened.ok)
        return ReportCliError(streams, kCliNoInput, opened.reason);
    const ServerConfig config = ReadServerConfig(opened.value);
    const auto& keys = ServerConfigKeys();

    // Written as it is made, without a copy of a value: a value may be most of the file.
    Json object = Json::Object();
    std::string number;
    for (const std::size_t index : KeysInFileOrder(opened.value)) {
        const ServerConfigKey& key = keys[index];
        std::string_view value = ShownText(key, config, number);
        if (!options.showPassword)
            value = MaskedViewIfPassword(key, value);
        if (options.json) {
            object.add(key.name, IsNumberKey(key) ? Json::Number(config.*key.number)
                                                  : Json::Windows1252(value));
            continue;
        }
        streams.out << key.name << '=';
        WriteUtf8Text(streams.out, value);
        streams.out << '\n';
    }
    if (options.json) {
        object.write(streams.out, Json::Layout::Lines);
        streams.out << '\n';
    }
    return kCliSuccess;
}
