/*
 * Opens the About box, feeds it simulated clicks and keys, and compares its texts, tab selection,
 * geometry and closing result with fixed values. All tests but the layout one pass a lambda to
 * runModal, which queues it on a zero timer and then blocks in DoModal, so the lambda runs inside
 * the modal event loop while the box is on screen. Widgets are reached through the dialog's tab
 * strip and rich text accessors, and the OK button by its object name.
 */
#include "about/CAboutDlg.h"
#include "about/CRichText.h"
#include "about/CTabStrip.h"
#include "dialogkit/DialogUnits.h"
#include "platform/MessageBox.h"
#include "res/Strings.h"
#include "res/resource.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

QString textOf(int stringId) {
    return LoadString(stringId);
}

// Clicks the centre of the tab's rectangle, in the strip's own coordinates, so the strip has to
// work out from the position which tab was hit.
void clickTab(CTabStrip* strip, int index) {
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(index).center());
}

// Runs `whileOpen` once the box is showing modally, then returns DoModal's result. The check must
// close the box; a guard closes it anyway so a failing check cannot hang the run.
int runModal(CAboutDlg& dialog, const std::function<void()>& whileOpen) {
    // Queued before DoModal because that call returns only after the box has closed. Capturing by
    // reference holds because this function's frame lives as long as DoModal runs.
    QTimer::singleShot(0, &dialog, [&] {
        // Checks that use QApplication::focusWidget() need an active window. This is EXPECT
        // because an ASSERT would leave the lambda early and skip the guard below.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        whileOpen();
        // An ASSERT failing inside whileOpen leaves only that lambda, so this line is still
        // reached. Checks that just look at the box or click tabs leave it open and are ended
        // here.
        if (dialog.isVisible())
            QTimer::singleShot(0, &dialog, [&] { dialog.done(QDialog::Rejected); });
    });
    return dialog.DoModal();
}

// Controls carry "ctl" plus their resource id as object name. The result is null if no such button
// exists.
QPushButton* okButton(const CAboutDlg& dialog) {
    return dialog.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(IDOK_BUTTON));
}

} // namespace

TEST(AboutDlg, OpensOnCreditsWithTheFixedLines) {
    CAboutDlg dialog;
    runModal(dialog, [&] {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About PYRELOK32"));
        CTabStrip* strip = dialog.tabStrip();
        ASSERT_EQ(strip->count(), 3);
        EXPECT_EQ(strip->tabText(0), QStringLiteral("Credits"));
        EXPECT_EQ(strip->tabText(1), QStringLiteral("Images"));
        EXPECT_EQ(strip->tabText(2), QStringLiteral("Thanks"));
        EXPECT_EQ(strip->currentIndex(), 0);
        EXPECT_EQ(dialog.richText()->text(), textOf(IDS_ABOUT_CREDITS));
        EXPECT_FALSE(dialog.richText()->text().isEmpty());
        EXPECT_TRUE(dialog.richText()->isReadOnly());
        EXPECT_EQ(QApplication::focusWidget(), okButton(dialog));
        EXPECT_TRUE(okButton(dialog)->isDefault());

        // Labels without text, such as one that only shows a picture, are left out so that the
        // list holds just the readable lines.
        QStringList lines;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            if (!label->text().isEmpty())
                lines << label->text();
        EXPECT_TRUE(lines.contains(QStringLiteral("Varnock Manager for Windows 32 - PYRELOK32")));
        EXPECT_TRUE(
            lines.contains(QStringLiteral("Version V1.0 Beta 02 Build 27 (Released 01/26/99)")));
        // The picture is recognised by its 48 x 48 size; a label without a pixmap reports an empty
        // size and cannot match.
        const auto pictures = dialog.findChildren<QLabel*>();
        const bool hasPicture = std::any_of(pictures.begin(), pictures.end(), [](QLabel* l) {
            return l->pixmap().size() == QSize(48, 48);
        });
        EXPECT_TRUE(hasPicture);
    });
}

// The credits area reads as one tabbed panel and the box is sized in units of its own font.
TEST(AboutDlg, LaidOutInDialogUnitsOfItsFont) {
    // The box is never opened here, so size and positions must already be set by the constructor.
    CAboutDlg dialog;
    const DialogBaseUnits base = dialogBaseUnits(dialog.font());
    EXPECT_EQ(dialog.size(), mapDialogSize(QSize(268, 143), base));
    const QRect strip = dialog.tabStrip()->geometry();
    const QRect text = dialog.richText()->geometry();
    EXPECT_EQ(strip, mapDialogRect(QRect(7, 44, 254, 14), base));
    EXPECT_EQ(text.left(), strip.left());
    EXPECT_EQ(text.width(), strip.width());
    // QRect::bottom() is the last row inside the rectangle: a strip with top 88 and height 28 has
    // bottom 115, so text touching it starts at 116.
    EXPECT_EQ(text.top(), strip.bottom() + 1);
    EXPECT_EQ(okButton(dialog)->geometry(), mapDialogRect(QRect(211, 124, 50, 14), base));
}

// From the opening tab 0 the clicks go 1, 2, 2, 0, 0, 1. The repeated 2 and 0 leave the index
// unchanged, yet must still set the text again.
TEST(AboutDlg, EachTabClickShowsItsText) {
    // A walk through the tabs, including clicks on the tab already selected.
    const struct {
        int tab;
        int stringId;
    } steps[] = {
        {1, IDS_ABOUT_IMAGES},  {2, IDS_ABOUT_THANKS},  {2, IDS_ABOUT_THANKS},
        {0, IDS_ABOUT_CREDITS}, {0, IDS_ABOUT_CREDITS}, {1, IDS_ABOUT_IMAGES},
    };
    CAboutDlg dialog;
    runModal(dialog, [&] {
        for (const auto& step : steps) {
            // Clear the box first, so a click that set nothing would show.
            dialog.richText()->setText(QStringLiteral("stale"));
            clickTab(dialog.tabStrip(), step.tab);
            EXPECT_EQ(dialog.tabStrip()->currentIndex(), step.tab);
            EXPECT_EQ(dialog.richText()->text(), textOf(step.stringId)) << "tab " << step.tab;
        }
    });
}

// Moving the selection with the keyboard must not leave the text of the previous tab behind.
TEST(AboutDlg, KeyboardSelectionShowsItsText) {
    CAboutDlg dialog;
    runModal(dialog, [&] {
        CTabStrip* strip = dialog.tabStrip();
        strip->setFocus();
        QTest::keyClick(strip, Qt::Key_Right);
        EXPECT_EQ(strip->currentIndex(), 1);
        EXPECT_EQ(dialog.richText()->text(), textOf(IDS_ABOUT_IMAGES));
        QTest::keyClick(strip, Qt::Key_Right);
        EXPECT_EQ(dialog.richText()->text(), textOf(IDS_ABOUT_THANKS));
    });
}

TEST(AboutDlg, EveryOpeningStartsOnCredits) {
    CAboutDlg reused;
    // Leaves the reused box on tab 2, so the first opening in the loop has an old selection to
    // reset. That opening then leaves tab 1 behind for the second.
    runModal(reused, [&] { clickTab(reused.tabStrip(), 2); });
    for (int opening = 0; opening < 2; ++opening) {
        runModal(reused, [&] {
            EXPECT_EQ(reused.tabStrip()->currentIndex(), 0) << opening;
            EXPECT_EQ(reused.richText()->text(), textOf(IDS_ABOUT_CREDITS)) << opening;
            clickTab(reused.tabStrip(), 1 + opening);
        });
    }
    CAboutDlg fresh;
    runModal(fresh, [&] {
        EXPECT_EQ(fresh.tabStrip()->currentIndex(), 0);
        EXPECT_EQ(fresh.richText()->text(), textOf(IDS_ABOUT_CREDITS));
    });
}

TEST(AboutDlg, EnterEscAndCloseBoxCloseIt) {
    const struct {
        const char* how;
        std::function<void(CAboutDlg&)> close;
        int result;
    } cases[] = {
        {"Enter", [](CAboutDlg&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); },
         IDOK},
        {"Esc", [](CAboutDlg&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
         IDCANCEL},
        {"close box", [](CAboutDlg& d) { d.close(); }, IDCANCEL},
        {"OK button", [](CAboutDlg& d) { okButton(d)->click(); }, IDOK},
    };
    for (const auto& c : cases) {
        CAboutDlg dialog;
        // Read before runModal's guard acts, since the guard would otherwise close the box and
        // hide a key or button that did nothing.
        bool closedByCase = false;
        const int result = runModal(dialog, [&] {
            ASSERT_NE(QApplication::focusWidget(), nullptr) << c.how;
            c.close(dialog);
            closedByCase = !dialog.isVisible();
        });
        EXPECT_TRUE(closedByCase) << c.how;
        EXPECT_EQ(result, c.result) << c.how;
    }
}
