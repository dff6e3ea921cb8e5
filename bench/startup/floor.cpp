// The floor of the start-up benchmark: the least a Qt Widgets program with a main window does
// before its window is on the screen and painted. Same size as the tool's frame when created.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Start-up Floor"));
    window.resize(440, 600);
    window.show();
    return application.exec();
}
