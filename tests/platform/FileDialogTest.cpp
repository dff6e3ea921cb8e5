// The real file dialog: what the user can type as a name, and the proposal it starts with.
#include "platform/FileDialog.h"

#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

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

} // namespace
