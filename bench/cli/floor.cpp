// The floor of the command-line benchmark: a program that loads QtCore, as pyrelok32-cli does,
// and does nothing else.
#include <QtGlobal>
#include <cstring>

int main() {
    // One call into QtCore, so that the library is really loaded.
    return std::strlen(qVersion()) == 0 ? 1 : 0;
}
