#pragma once
// The hand-edited server configuration file both benchmarks measure: about 0.8 MiB (857,486 bytes),
// 200 sections of 100 other keys each, the server's own section well inside, with a byte-order
// mark, a comment, a duplicate key and a line without "=".

#include <string>

inline std::string LargeConfigFile() {
    std::string text = "\xEF\xBB\xBF; Tournament server, edited by hand\r\n\r\n";
    int key = 0;
    for (int section = 0; section < 200; ++section) {
        if (section == 150) { // the server's own section, well inside the file
            text += "[server config file]\r\n  GameName = Friday FFA \r\n# note\r\n"
                    "PPS=10\r\nPPS=99\r\nHostPort=2300\r\nthis line has no equals sign\r\n"
                    "ZNOPassword=secret\r\n\r\n";
        }
        text += "[Mod Settings " + std::to_string(section) + "]\r\n";
        for (int i = 0; i < 100; ++i, ++key)
            text += "Option" + std::to_string(key) + " = some value text " +
                    std::to_string(key * 7) + " ; why\r\n";
        text += "\r\n";
    }
    return text;
}
