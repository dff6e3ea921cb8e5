// The real message boxes: the icon and buttons each style asks for, the answer each key gives,
// and a caption that is shown whole.
#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kCaption = QStringLiteral("Varnock Manager PYRELOK32");

struct Seen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    int width = 0;
    bool stayedOpen = false;
};

// Shows a box with `style` and, while it is open, records what it looks like and presses the
// keys `answer` gives.
int showAndAnswer(unsigned style, const QString& text, Seen& seen,
                  const std::function<void(QMessageBox*)>& answer) {
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.width = box->width();
        answer(box);
    });
    QtMessageBoxService boxes;
    return boxes.MessageBox(nullptr, text, kCaption, style);
}

struct StyleCase {
    const char* name;
    unsigned style;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    int onReturn;
};

TEST(QtMessageBox, EachStyleHasItsIconButtonsAndDefault) {
    const StyleCase cases[] = {
        {"refusal", MB_ICONSTOP, QMessageBox::Critical, QMessageBox::Ok, IDOK},
        {"question", MB_YESNO, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No, IDYES},
        {"error report", MB_OK, QMessageBox::NoIcon, QMessageBox::Ok, IDOK},
        {"framework", MB_OK | MB_ICONEXCLAMATION, QMessageBox::Warning, QMessageBox::Ok, IDOK},
        // Return does not overwrite a file another program changed.
        {"three ways", MB_YESNOCANCEL | MB_ICONEXCLAMATION, QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, IDCANCEL},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        const int result =
            showAndAnswer(c.style, QStringLiteral("Text"), seen,
                          [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(result, c.onReturn);
    }
}

TEST(QtMessageBox, EscapeAndTheCloseBoxDoNotAnswerTheQuestion) {
    Seen seen;
    const int result =
        showAndAnswer(MB_YESNO, QStringLiteral("Locate it?"), seen, [&](QMessageBox* box) {
            QTest::keyClick(box, Qt::Key_Escape);
            box->close(); // the close box, Alt+F4
            seen.stayedOpen = box->isVisible();
            box->button(QMessageBox::No)->click();
        });
    EXPECT_TRUE(seen.stayedOpen);
    EXPECT_EQ(result, IDNO);
}

// Where the box offers Cancel, Escape and the close box are Cancel.
TEST(QtMessageBox, EscapeAndTheCloseBoxCancelAThreeWayQuestion) {
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Escape");
        Seen seen;
        const int result =
            showAndAnswer(MB_YESNOCANCEL, QStringLiteral("Save?"), seen, [&](QMessageBox* box) {
                if (closeBox)
                    box->close();
                else
                    QTest::keyClick(box, Qt::Key_Escape);
            });
        EXPECT_EQ(result, IDCANCEL);
    }
}

TEST(QtMessageBox, ShortTextStillShowsTheWholeCaption) {
    // The title bar also holds the window icon and up to three buttons.
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int needed = QFontMetrics(bold).horizontalAdvance(kCaption) + 4 * 20;
    for (const char* text : {"Pyrelok32 Encountered Error # 31", "Please Enter A Game Name"}) {
        SCOPED_TRACE(text);
        Seen seen;
        showAndAnswer(MB_OK, QString::fromLatin1(text), seen,
                      [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        EXPECT_GE(seen.width, needed);
    }
}

} // namespace

// A file name such as "<b>ffa</b>.cfg" must reach the user as it is, not as bold "ffa".
TEST(QtMessageBox, TextIsShownAsItIsNeverAsMarkup) {
    const QString text = QStringLiteral("Could not write /srv/<b>ffa</b>.cfg");
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    Seen seen;
    showAndAnswer(MB_ICONSTOP, text, seen, [&](QMessageBox* box) {
        format = box->textFormat();
        shown = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, text);
}
