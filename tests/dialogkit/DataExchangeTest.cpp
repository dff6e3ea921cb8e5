// What a box filled in by the data exchange shows: its text from the first character, however
// narrow the box.
#include "dialogkit/DataExchange.h"

#include "tests/support/QtPrinters.h"

#include <QLineEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

ControlTemplate narrowBox(int id, int y) {
    ControlTemplate box;
    box.id = id;
    box.kind = ControlKind::Edit;
    box.rect = QRect(7, y, 37, 12);
    return box;
}

// Two boxes as narrow as the form's integer boxes (37 dialog units), one per kind of member.
const DialogTemplate kNarrowTemplate{
    1, QStringLiteral("Narrow"), {120, 40}, {narrowBox(101, 7), narrowBox(102, 22)}};

class NarrowPage final : public CPropertyPage {
public:
    NarrowPage() : CPropertyPage(kNarrowTemplate) {}
    int m_nNumber = 0;
    std::string m_strText;

    QLineEdit* box(int id) const { return qobject_cast<QLineEdit*>(GetDlgItem(id)); }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, 101, m_nNumber);
        DDX_Text(pDX, 102, m_strText);
    }
};

// True when the box, as painted, shows the first character of its text at its left edge.
bool showsFirstCharacter(QLineEdit* box) {
    box->grab(); // the box settles its scrolling when it paints
    const QRect text = box->contentsRect();
    return box->cursorPosition() == 0 &&
           box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < text.left() + 8;
}

TEST(DataExchangeTest, FilledBoxesShowTheirTextFromTheFirstCharacter) {
    NarrowPage page;
    page.Create();
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    struct Case {
        int number;
        const char* text;
    };
    for (const Case& c : {Case{-2147483647 - 1, "The Longest Server Name Of All"},
                          Case{-123456789, "Capture the Flag Weekend"}}) {
        SCOPED_TRACE(c.number);
        page.m_nNumber = c.number;
        page.m_strText = c.text;
        ASSERT_TRUE(page.UpdateData(false));
        for (QLineEdit* box : {page.box(101), page.box(102)}) {
            // The text is wider than the box, so only one end of it can show.
            ASSERT_GT(box->fontMetrics().horizontalAdvance(box->text()),
                      box->contentsRect().width());
            EXPECT_TRUE(showsFirstCharacter(box)) << box->text().toStdString();
        }
    }
}

TEST(DataExchangeTest, TypedNumberShownAgainFromItsFirstCharacter) {
    NarrowPage page;
    page.Create();
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QLineEdit* box = page.box(101);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("99999999999"));
    ASSERT_TRUE(page.UpdateData(true));  // leaving the page stores the saturated value
    ASSERT_TRUE(page.UpdateData(false)); // coming back shows it again
    EXPECT_EQ(box->text(), QStringLiteral("2147483647"));
    EXPECT_TRUE(showsFirstCharacter(box));
}

// Entering a box from the keyboard selects all of its text, and still shows where it starts:
// "-2147483648", not "147483648".
TEST(DataExchangeTest, BoxEnteredFromTheKeyboardShowsItsFirstCharacterSelected) {
    NarrowPage page;
    page.Create();
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    page.m_nNumber = -2147483647 - 1;
    page.m_strText = "The Longest Server Name Of All";
    ASSERT_TRUE(page.UpdateData(false));
    struct Way {
        const char* name;
        int entered; // the box the keyboard ends up in
        std::function<void()> enter;
    };
    const Way ways[] = {
        {"Tab", 102,
         [&] {
             page.box(101)->setFocus();
             QTest::keyClick(page.box(101), Qt::Key_Tab);
         }},
        {"Shift+Tab", 101,
         [&] {
             page.box(102)->setFocus();
             QTest::keyClick(page.box(102), Qt::Key_Backtab, Qt::ShiftModifier);
         }},
        {"refused on leaving", 101,
         [&] {
             page.box(101)->setText(QStringLiteral("twenty-one hundred million"));
             page.box(102)->setFocus();
             EXPECT_FALSE(page.UpdateData(true));
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.enter();
        QLineEdit* box = page.box(way.entered);
        ASSERT_TRUE(box->hasFocus());
        ASSERT_GT(box->fontMetrics().horizontalAdvance(box->text()), box->contentsRect().width());
        EXPECT_EQ(box->selectedText(), box->text());
        EXPECT_TRUE(showsFirstCharacter(box)) << box->text().toStdString();
    }
}

} // namespace
