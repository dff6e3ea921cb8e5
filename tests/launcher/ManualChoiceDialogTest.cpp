/*
 * Runs the real Qt file dialog against a temporary Wine prefix and follows a manual choice from
 * the opening directory to the game directory taken from the accepted path. DoModal blocks in its
 * own event loop, so the inspection is queued on a timer beforehand and runs inside that loop. It
 * leaves its findings in locals of the test, which are compared once the dialog has closed.
 */
#include "launcher/LaunchCommand.h"
#include "launcher/RunServer.h"
#include "tests/support/QtPrinters.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QStringList listedNames(QFileDialog* dialog) {
    QStringList names;
    const auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (list == nullptr)
        return names;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row)
        names << model->index(row, 0, list->rootIndex()).data().toString();
    names.sort();
    return names;
}

// The real dialog with the manual choice's request: it starts in drive C of the prefix, lists
// the game's executable in any letter case and nothing else, and gives back a path whose
// directory is the game directory.
TEST(ManualChoiceDialog, ListsMainExeInAnyCaseAndGivesItsDirectory) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QString driveC = prefix.path() + QStringLiteral("/drive_c");
    const QString gameDir = driveC + QStringLiteral("/Games/Varnock3");
    ASSERT_TRUE(QDir().mkpath(gameDir));
    ASSERT_TRUE(QDir().mkpath(prefix.path() + QStringLiteral("/dosdevices")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../drive_c"),
                            prefix.path() + QStringLiteral("/dosdevices/c:")));
    for (const char* name : {"Main.exe", "MAIN.EXE", "other.exe", "readme.txt"}) {
        QFile file(gameDir + '/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString startDirectory;
    QStringList listed;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        startDirectory = dialog->directory().absolutePath();
        dialog->setDirectory(gameDir);
        QElapsedTimer waited;
        waited.start();
        // Qt reads the directory in the background, and the rows arrive while events are
        // processed. Two of the four files match; after five seconds the wait gives up and the
        // comparison below fails.
        while (listedNames(dialog).size() < 2 && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        listed = listedNames(dialog);
        // accept is protected in QFileDialog, so it is reached by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QtFileDialogService dialogs;
    const FileDialogResult result =
        dialogs.DoModal(nullptr, ManualChoiceRequest(prefix.path().toStdString()));

    EXPECT_EQ(QDir(startDirectory).canonicalPath(), QDir(driveC).canonicalPath());
    EXPECT_EQ(listed, (QStringList{QStringLiteral("MAIN.EXE"), QStringLiteral("Main.exe")}));
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(result.fileName, QStringLiteral("main.exe"));
    EXPECT_EQ(QDir(QString::fromStdString(GameDirFromChosenFile(result.pathName.toStdString(),
                                                                result.fileName.toStdString())))
                  .canonicalPath(),
              QDir(gameDir).canonicalPath());
}

} // namespace
