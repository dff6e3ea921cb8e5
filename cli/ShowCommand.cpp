/*
 * Opens one configuration file, reads it into a ServerConfig and prints its values as Key=Value
 * lines or one JSON object. Both forms are built in full before anything is written, so a file
 * that cannot be opened leaves standard output empty.
 */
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

    std::string lines;
    Json object = Json::Object();
    for (const std::size_t index : KeysInFileOrder(opened.value)) {
        const ServerConfigKey& key = keys[index];
        std::string value = ShownValue(key, config);
        // Masking comes before the choice of format, so without showPassword the JSON form hides
        // the password as well.
        if (!options.showPassword)
            value = MaskedIfPassword(key, std::move(value));
        if (options.json)
            object.add(key.name,
                       IsNumberKey(key) ? Json::Number(config.*key.number) : Json::String(value));
        else
            lines += std::string(key.name) + "=" + VisibleText(value) + "\n";
    }
    streams.out << (options.json ? object.text(Json::Layout::Lines) + "\n" : lines);
    return kCliSuccess;
}
