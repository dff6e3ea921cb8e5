#include "app/CPyrelok32App.h"
#include "app/DisplayPlatform.h"
#include "res/Strings.h"
#include "res/resource.h"

#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    // The platform goes to Qt as its "-platform" option rather than through the environment, so
    // that the game and the browser the tool starts see the environment the tool was given. A
    // "-platform" on the command line comes later and wins.
    std::vector<char*> args(argv, argv + argc);
    static char platformOption[] = "-platform";
    static std::string platform;
    if (const auto preferred =
            PreferredDisplayPlatform(std::getenv("QT_QPA_PLATFORM"), std::getenv("WAYLAND_DISPLAY"),
                                     std::getenv("DISPLAY"))) {
        platform = *preferred;
        args.insert(args.begin() + 1, {platformOption, platform.data()});
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    // Qt takes its own options out of the arguments first; the rest are the tool's.
    QApplication application(count, args.data());
    QApplication::setApplicationName(LoadString(AFX_IDS_APP_TITLE));
    const std::vector<std::string> arguments(args.data() + 1, args.data() + count);
    CPyrelok32App theApp;
    return theApp.Run(arguments);
}
