// The frame, its pages and the About box at the desktop font sizes people use: one font
// throughout, every text inside its control, no scrolling tab bar, and a frame that grows with
// the font and still fits a 1366 x 768 laptop screen. Built twice: offscreen and on a real X
// server with a window manager.
#include "about/CAboutDlg.h"
#include "about/CRichText.h"
#include "app/CMainFrame.h"
#include "dialogkit/DialogUnits.h"
#include "editor/CMainSheet.h"
#include "tests/app/FrameDoubles.h"
#include "tests/support/EditorStateReset.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <iostream>

namespace {

const QRect kLaptopScreen(0, 0, 1366, 768);

// The width a control has for its text.
int textWidth(QWidget* control) {
    QStyle* style = control->style();
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = true;
        return style
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
            .width();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        const QMargins margins = edit->textMargins();
        constexpr int kLineEditMargin = 2; // Qt's fixed gap on each side of the text
        return style->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() -
               margins.left() - margins.right() - 2 * kLineEditMargin;
    }
    return control->contentsRect().width();
}

// Every text a control can show, as it shows it.
QStringList textsOf(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control))
        return {label->text()};
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return {edit->displayText()};
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QStringList entries;
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
        return entries;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return {button->text()};
    return {};
}

void expectTextsFit(QWidget* control) {
    const QFontMetrics metrics(control->font());
    for (const QString& text : textsOf(control)) {
        if (text.isEmpty())
            continue;
        SCOPED_TRACE(text.toStdString());
        const QPushButton* button = qobject_cast<QPushButton*>(control);
        const int needed = metrics.horizontalAdvance(text) + (button ? 2 * 6 : 0);
        EXPECT_LE(needed, textWidth(control)) << control->objectName().toStdString();
        EXPECT_LE(metrics.height(), control->height());
    }
}

void expectSameFont(QWidget* widget, const QFont& expected, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(widget->font().family(), expected.family());
    EXPECT_EQ(widget->font().pointSizeF(), expected.pointSizeF());
}

class DesktopFontTest : public ::testing::TestWithParam<int>, protected FrameDoubles {
protected:
    void SetUp() override {
        ResetEditorState();
        m_savedFont = QApplication::font();
        QFont desktop = m_savedFont;
        desktop.setPointSize(GetParam());
        QApplication::setFont(desktop);
    }
    void TearDown() override {
        QApplication::setFont(m_savedFont);
        ResetEditorState();
    }

    std::unique_ptr<CMainFrame> shownFrame() {
        FrameContext frameContext = context();
        frameContext.screenSize = kLaptopScreen.size();
        auto frame = ShownFrame(std::move(frameContext));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        return frame;
    }

    QFont m_savedFont;
};

TEST_P(DesktopFontTest, FrameFitsTheFormInOneFont) {
    const QFont desktop = QApplication::font();
    auto frame = shownFrame();
    CPyrelok32View* view = frame->GetActiveView();
    CMainSheet* sheet = view->m_pSheet;

    // The form in dialog units of the desktop's font, the frame around it, all on the screen.
    EXPECT_EQ(view->size(), mapDialogSize({231, 142}, dialogBaseUnits(desktop)));
    EXPECT_TRUE(kLaptopScreen.contains(frame->frameGeometry()))
        << ::testing::PrintToString(frame->frameGeometry());

    expectSameFont(frame->menuBar(), desktop, "menu bar");
    expectSameFont(frame->statusBar(), desktop, "status bar");
    for (QLabel* pane : frame->statusBar()->findChildren<QLabel*>())
        expectSameFont(pane, desktop, "status bar pane");
    for (QAction* action : frame->m_wndToolBar->actions())
        if (QWidget* button = frame->m_wndToolBar->widgetForAction(action))
            expectSameFont(button, desktop, "toolbar button");
    expectSameFont(sheet->tabBar(), desktop, "tab bar");

    // The three tabs side by side, without the bar's scroll arrows.
    QTabBar* tabs = sheet->tabBar();
    EXPECT_LE(tabs->sizeHint().width(), tabs->width());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << i;
    for (QToolButton* arrow : tabs->findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->isVisible());

    for (int page = 0; page < sheet->count(); ++page) {
        SCOPED_TRACE(sheet->tabText(page).toStdString());
        ASSERT_TRUE(sheet->SetActivePage(page));
        QWidget* shown = sheet->currentWidget();
        const QList<QWidget*> controls = shown->findChildren<QWidget*>(
            QRegularExpression(QStringLiteral("^ctl\\d+$")), Qt::FindDirectChildrenOnly);
        ASSERT_FALSE(controls.isEmpty());
        for (QWidget* control : controls) {
            expectSameFont(control, desktop, "page control");
            expectTextsFit(control);
            // Inside the page, and the page inside the window.
            EXPECT_TRUE(shown->rect().contains(control->geometry()))
                << control->objectName().toStdString();
        }
        EXPECT_TRUE(
            frame->rect().contains(QRect(shown->mapTo(frame.get(), QPoint()), shown->size())));
    }
}

TEST_P(DesktopFontTest, AboutBoxInTheSameFontWithItsOwnCreditsFont) {
    const QFont desktop = QApplication::font();
    CAboutDlg about;
    for (QWidget* control : about.findChildren<QWidget*>(
             QRegularExpression(QStringLiteral("^ctl\\d+$")), Qt::FindDirectChildrenOnly)) {
        if (control == about.richText())
            continue;
        expectSameFont(control, desktop, "About box control");
        expectTextsFit(control);
    }
    // The credits box keeps its own saved font whatever the desktop's.
    EXPECT_EQ(about.richText()->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(about.richText()->font().pointSizeF(), 8.25);
}

INSTANTIATE_TEST_SUITE_P(Points, DesktopFontTest, ::testing::Values(8, 9, 10, 11, 12),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "pt";
                         });

// The large fonts of a screen reader's or a low-vision user's desktop, on a small laptop screen:
// the form no longer fits at its natural size, so the window keeps to the screen and the form
// scrolls in it; every control can still be brought into view, none is cut off for good.
using LargeDesktopFontTest = DesktopFontTest;

TEST_P(LargeDesktopFontTest, TheWholeWindowFitsTheScreenAndTheFormScrolls) {
    auto frame = shownFrame();
    // Where the window manager framed the window, its title bar counts too.
    QTest::qWait(50);
    const QRect outer = frame->frameGeometry();
    std::cout << "frame at " << GetParam() << " pt on 1366 x 768: " << outer.width() << " x "
              << outer.height() << " (" << outer.height() - kLaptopScreen.height()
              << " px against the screen's height)\n";
    EXPECT_TRUE(kLaptopScreen.contains(outer)) << ::testing::PrintToString(outer);
    EXPECT_TRUE(frame->rect().contains(frame->statusBar()->geometry()));

    CPyrelok32View* view = frame->GetActiveView();
    CMainSheet* sheet = view->m_pSheet;
    // The sheet keeps the form's whole size; the view shows what the screen has room for.
    EXPECT_EQ(sheet->size(), mapDialogSize({231, 142}, dialogBaseUnits(QApplication::font())));
    // Scrolled only where the form does not fit.
    auto* scroller = qobject_cast<QScrollArea*>(sheet->parentWidget()->parentWidget());
    const bool fits = view->size() == sheet->size();
    EXPECT_EQ(scroller == nullptr, fits);
    QWidget* shownIn = scroller ? scroller->viewport() : static_cast<QWidget*>(view);
    const QRect shownArea(shownIn->mapTo(frame.get(), QPoint()), shownIn->size());
    EXPECT_TRUE(frame->rect().contains(shownArea));
    for (int page = 0; page < sheet->count(); ++page) {
        SCOPED_TRACE(sheet->tabText(page).toStdString());
        ASSERT_TRUE(sheet->SetActivePage(page));
        QWidget* shown = sheet->currentWidget();
        for (QWidget* control : shown->findChildren<QWidget*>(
                 QRegularExpression(QStringLiteral("^ctl\\d+$")), Qt::FindDirectChildrenOnly)) {
            if (scroller)
                scroller->ensureWidgetVisible(control, 0, 0);
            const QRect at(control->mapTo(frame.get(), QPoint()), control->size());
            EXPECT_TRUE(shownArea.contains(at)) << control->objectName().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Points, LargeDesktopFontTest, ::testing::Values(22, 24, 28),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "pt";
                         });

} // namespace
