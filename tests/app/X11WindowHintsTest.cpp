// Under a real X server: what the frame, the message boxes and the About box tell the window
// manager, read back with xprop: a fixed size, and no minimise or maximise box or action.
#include "about/CAboutDlg.h"
#include "app/CMainFrame.h"
#include "platform/MessageBox.h"
#include "tests/app/FrameDoubles.h"
#include "tests/support/EditorStateReset.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/QtPrivateMachine.h"
#include "tests/support/RequireDisplay.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// _MOTIF_WM_HINTS bits: flags, then functions, then decorations.
constexpr unsigned kHasFunctions = 0x1;
constexpr unsigned kHasDecorations = 0x2;
constexpr unsigned kFunctionAll = 0x01;
constexpr unsigned kFunctionMinimize = 0x08;
constexpr unsigned kFunctionMaximize = 0x10;
constexpr unsigned kFunctionClose = 0x20;
constexpr unsigned kDecorationAll = 0x01;
constexpr unsigned kDecorationTitle = 0x08;
constexpr unsigned kDecorationMinimize = 0x20;
constexpr unsigned kDecorationMaximize = 0x40;

// The defaults stand for hints that were not found: a default QSize is -1 by -1, which no shown
// window has, and zero flags fail the check of the two presence bits. Missing xprop output thus
// fails the test.
struct WindowHints {
    QSize minimum;
    QSize maximum;
    unsigned motifFlags = 0;
    unsigned functions = 0;
    unsigned decorations = 0;
};

// Asks the X server from a separate process, so the result is what another client reads from the
// window, not what Qt holds about it.
WindowHints readHints(WId window) {
    const QTemporaryDir home;
    QProcess xprop;
    xprop.setProcessEnvironment(XProgramEnvironment(qEnvironmentVariable("DISPLAY"), home.path()));
    xprop.start(HostProgram(QStringLiteral("xprop")),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_NORMAL_HINTS"),
                 QStringLiteral("_MOTIF_WM_HINTS")});
    xprop.waitForFinished(5000);
    const QString text = QString::fromUtf8(xprop.readAllStandardOutput());
    WindowHints hints;
    static const QRegularExpression size(
        QStringLiteral("program specified (minimum|maximum) size: (\\d+) by (\\d+)"));
    // Each match fills one side: "program specified minimum size: 400 by 300" sets hints.minimum
    // to 400 by 300 and leaves the maximum for its own match.
    for (auto it = size.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QSize value(m.captured(2).toInt(), m.captured(3).toInt());
        (m.captured(1) == QStringLiteral("minimum") ? hints.minimum : hints.maximum) = value;
    }
    static const QRegularExpression motif(
        QStringLiteral("_MOTIF_WM_HINTS\\(_MOTIF_WM_HINTS\\) = (0x[0-9a-f]+), (0x[0-9a-f]+), "
                       "(0x[0-9a-f]+)"));
    if (const auto m = motif.match(text); m.hasMatch()) {
        hints.motifFlags = m.captured(1).toUInt(nullptr, 16);
        hints.functions = m.captured(2).toUInt(nullptr, 16);
        hints.decorations = m.captured(3).toUInt(nullptr, 16);
    }
    return hints;
}

// The window as mapped: fixed at its own size, a title bar with a close box, and nothing to
// minimise or maximise it with.
void expectFixedWithoutMinMax(QWidget* window) {
    // A failed ASSERT returns from this helper alone. The timer callbacks below carry on and close
    // their dialog, so the modal call still ends.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const WindowHints hints = readHints(window->winId());
    EXPECT_EQ(hints.minimum, window->size());
    EXPECT_EQ(hints.maximum, window->size());
    // The function and decoration words count only when their presence bits are set: flags of 0x3
    // pass, 0x2 alone fails.
    EXPECT_EQ(hints.motifFlags & (kHasFunctions | kHasDecorations),
              kHasFunctions | kHasDecorations);
    // The "all" bit reverses the others, which then list what is taken away, so it must be clear
    // too. The mask is 0x19: functions of 0x20 give 0 here and pass the close check below.
    EXPECT_EQ(hints.functions & (kFunctionAll | kFunctionMinimize | kFunctionMaximize), 0u);
    EXPECT_NE(hints.functions & kFunctionClose, 0u);
    EXPECT_EQ(hints.decorations & (kDecorationAll | kDecorationMinimize | kDecorationMaximize), 0u);
    EXPECT_NE(hints.decorations & kDecorationTitle, 0u);
}

class WindowHintsTest : public ::testing::Test, protected FrameDoubles {
protected:
    void SetUp() override { ResetEditorState(); }
};

TEST_F(WindowHintsTest, FrameIsFixedWithoutMinimiseOrMaximise) {
    REQUIRE_DISPLAY();
    auto frame = ShownFrame(context());
    expectFixedWithoutMinMax(frame.get());
}

TEST_F(WindowHintsTest, MessageBoxesAreFixedWithoutMinimiseOrMaximise) {
    REQUIRE_DISPLAY();
    auto frame = ShownFrame(context());
    for (const unsigned style : {MB_OK | MB_ICONSTOP, MB_YESNO | MB_ICONQUESTION}) {
        SCOPED_TRACE(style);
        bool checked = false;
        // MessageBox blocks in an event loop of its own, so the check is queued first and runs
        // inside that loop, while the box is the active modal widget.
        QTimer::singleShot(0, frame.get(), [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            expectFixedWithoutMinMax(box);
            checked = true;
            // Closes the box, which lets the blocked MessageBox call return and the loop go on to
            // the next style.
            QTest::keyClick(box, Qt::Key_Return);
        });
        QtMessageBoxService boxes;
        boxes.MessageBox(frame.get(), QStringLiteral("Text"),
                         QStringLiteral("Varnock Manager PYRELOK32"), style);
        // Catches a callback that never ran or stopped at the null check.
        EXPECT_TRUE(checked);
    }
}

TEST_F(WindowHintsTest, AboutBoxIsFixedWithoutMinimiseOrMaximise) {
    REQUIRE_DISPLAY();
    auto frame = ShownFrame(context());
    CAboutDlg dialog(frame.get());
    bool checked = false;
    // Queued before DoModal blocks; done() then ends the dialog's loop, so DoModal returns.
    QTimer::singleShot(0, &dialog, [&] {
        expectFixedWithoutMinMax(&dialog);
        checked = true;
        dialog.done(QDialog::Accepted);
    });
    dialog.DoModal();
    EXPECT_TRUE(checked);
}

} // namespace
