// pyrelok32-cli-docs bash|h2m TEMPLATE OUTPUT: fills the key list of the completion, or the key
// list and doctor's lines of the manual page's source, from their tables, at build time.

#include "cli/DoctorCommand.h"
#include "cli/KeyDocs.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "bash") != 0 && std::strcmp(argv[1], "h2m") != 0)) {
        std::fprintf(stderr, "usage: pyrelok32-cli-docs bash|h2m TEMPLATE OUTPUT\n");
        return 64;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pyrelok32-cli-docs: cannot read %s\n", argv[2]);
        return 66;
    }
    std::stringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    const bool filled = std::strcmp(argv[1], "bash") == 0
                            ? FillBashCompletion(text)
                            : FillManPageKeys(text) && FillManPageDoctorLines(text);
    if (!filled) {
        std::fprintf(stderr, "pyrelok32-cli-docs: %s lacks a placeholder\n", argv[2]);
        return 65;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "pyrelok32-cli-docs: cannot write %s\n", argv[3]);
        return 73;
    }
    return 0;
}
