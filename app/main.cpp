#include "app/CPyrelok32App.h"
#include "res/Strings.h"
#include "res/resource.h"

#include <QApplication>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    // Qt takes its own options out of argv first; the rest are the tool's.
    QApplication application(argc, argv);
    QApplication::setApplicationName(LoadString(AFX_IDS_APP_TITLE));
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CPyrelok32App theApp;
    return theApp.Run(arguments);
}
