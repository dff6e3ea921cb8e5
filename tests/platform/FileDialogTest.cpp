// The real file dialog: what the user can type as a name, the proposal it starts with, and a
// size at which its columns read whole.
#include "platform/FileDialog.h"

#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Qt's dialog keeps its column widths, modes and history in the user's "QtProject" settings and
// restores them when it opens: each run starts from none, so that an earlier run cannot decide
// what this one sees.
class PrivateDialogState final : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    }

private:
    QTemporaryDir m_dir;
};

[[maybe_unused]] ::testing::Environment* const privateState =
    ::testing::AddGlobalTestEnvironment(new PrivateDialogState);

// Runs `check` on the dialog once it is up, then cancels it.
void whileDialogOpen(const std::function<void(QFileDialog&)>& check) {
    QTimer::singleShot(0, [check] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        check(*dialog);
        dialog->reject();
    });
}

TEST(QtFileDialog, DoubleQuotesCannotBeTypedIntoTheName) {
    // Quotes would turn the name into a list of files, one of which Qt would then take.
    QTemporaryDir dir;
    QString typed;
    whileDialogOpen([&](QFileDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("ffa \"one\" two"));
        typed = edit->text();
    });
    QtFileDialogService service;
    const FileDialogResult result = service.DoModal(
        nullptr,
        {false, "cfg", {}, "Dedicated Server Config Files (*.cfg)|*.cfg|", dir.path(), true});
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(typed, QStringLiteral("ffa one two"));
}

TEST(QtFileDialog, ProposedNameLosesItsQuotes) {
    QTemporaryDir dir;
    QString proposed;
    whileDialogOpen([&](QFileDialog& dialog) {
        if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposed = edit->text();
    });
    QtFileDialogService service;
    service.DoModal(nullptr, {false, "cfg", "The \"Best\" Server",
                              "Dedicated Server Config Files (*.cfg)|*.cfg|", dir.path(), true});
    EXPECT_EQ(proposed, QStringLiteral("The Best Server"));
}

// A game directory's kinds of entries: a folder, a configuration file, a text file and the
// game's executable, whose sizes and types are the longest texts the columns show.
void fillGameDirectory(const QTemporaryDir& dir) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("servers")));
    const std::pair<const char*, int> files[] = {
        {"ffa.cfg", 359}, {"readme.txt", 1100}, {"Main.exe", 1500000}};
    for (const auto& [name, size] : files) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(size, 'a');
        if (QByteArray(name).endsWith(".exe"))
            bytes.replace(0, 2, "MZ");
        file.write(bytes);
    }
}

// Every text of the detail view fits its column, and every column lies inside the view.
void expectColumnsReadWhole(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible()) << "not the detail view";
    const QAbstractItemModel* model = view->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 4; }));
    QApplication::processEvents();
    const int margin =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QModelIndex index = model->index(row, column, view->rootIndex());
            const QString text = index.data().toString();
            SCOPED_TRACE(text.toStdString());
            const QRect cell = view->visualRect(index);
            const int icon = column == 0 ? view->iconSize().width() + 4 : 0;
            EXPECT_GE(cell.width() - margin - icon, view->fontMetrics().horizontalAdvance(text));
            EXPECT_GE(cell.left(), 0);
            EXPECT_LE(cell.right(), view->viewport()->width());
        }
    }
}

TEST(QtFileDialog, OpensWithItsColumnsReadingWholeInsideTheScreen) {
    QTemporaryDir dir;
    fillGameDirectory(dir);
    QRect frame;
    whileDialogOpen([&](QFileDialog& dialog) {
        expectColumnsReadWhole(dialog);
        frame = dialog.frameGeometry();
    });
    QtFileDialogService service;
    service.DoModal(nullptr, {true, "cfg", {}, "All Files (*.*)|*.*|", dir.path(), false});
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(frame))
        << ::testing::PrintToString(frame);
}

TEST(QtFileDialog, FitsScreensFrom800x600Up) {
    QTemporaryDir dir;
    fillGameDirectory(dir);
    for (const QSize screen : {QSize(800, 600), QSize(1024, 768), QSize(1920, 1080)}) {
        SCOPED_TRACE(screen.width());
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilter(QStringLiteral("All Files (*.*)"));
        dialog.setDirectory(dir.path());
        fitFileDialog(dialog, QRect(QPoint(0, 0), screen));
        // Room left for the window manager's frame and title bar.
        EXPECT_LE(dialog.width(), screen.width() - 40);
        EXPECT_LE(dialog.height(), screen.height() - 40);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        expectColumnsReadWhole(dialog);
    }
}

} // namespace
