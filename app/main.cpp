#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window; // stands in until the application object lands
    window.setWindowTitle(QStringLiteral("Varnock Manager PYRELOK32 - [Untitled]"));
    window.show();
    return application.exec();
}
