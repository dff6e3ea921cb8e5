// Writes the hand-edited server configuration file of the configuration benchmark to a file
// (see bench/LargeConfigFile.h).
//
//   bench_cli_large_file PATH
#include "bench/LargeConfigFile.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_cli_large_file PATH\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << LargeConfigFile();
    return out.good() ? 0 : 1;
}
