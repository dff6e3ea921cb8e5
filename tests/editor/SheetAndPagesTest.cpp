// The sheet, its pages and the data exchange, driven through the controls as a user would.
#include "dialogkit/DataExchange.h"
#include "dialogkit/DialogUnits.h"
#include "res/resource.h"
#include "tests/editor/EditorFixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QWheelEvent>
#include <functional>

namespace {

// Compared with the whole text of the message box in the refused-switch test. A number that parses
// but lies outside its limits gets a different text, which RangeRefusalKeepsTheValueAndThePage
// checks.
const QString kIntegerMessage = QStringLiteral("Please enter an integer.");

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    // Nothing resets this between attempts, so a single show makes the sum nonzero for that
    // attempt and for the later ones in the loop.
    int shows = 0;
    // Counting Show events catches a page that is shown and hidden again within one attempt, which
    // a look at the current index afterwards would miss. Returning false lets the event go on to
    // the widget, so watching does not change what the sheet does.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

// Delivers one vertical wheel event at the centre of the target. The angle delta is in eighths of
// a degree, so -120 is one notch towards the user. sendEvent handles the event before it returns
// and takes no ownership, which is why the event can live on the stack and the caller can check
// the result at once.
void wheel(QWidget* target, int delta) {
    const QPointF at = QPointF(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// One row of the refused-switch table. The name goes into the failure trace, and the fixture and
// the sheet arrive as arguments, so the lambdas need no captures.
struct SwitchWay {
    const char* name;
    std::function<void(EditorTest&, CMainSheet&)> attempt;
};

} // namespace

// Adds nothing to EditorTest but the suite's name. The tests act on the controls, then read the
// page members, the recorded message boxes and the global g_bUnsaved. Leaving a page moves its
// controls into its members and showing one does the reverse, so a test that writes a member
// directly must do so while that page is not about to be stored.
class SheetTest : public EditorTest {};

TEST_F(SheetTest, StartsOnGameSetupWithoutDialogButtonsAndFitsTheForm) {
    EXPECT_EQ(sheet().currentIndex(), 0);
    EXPECT_EQ(sheet().count(), 3);
    EXPECT_EQ(sheet().tabText(0), QStringLiteral("Game Setup"));
    EXPECT_EQ(sheet().tabText(1), QStringLiteral("Network Parameters"));
    EXPECT_EQ(sheet().tabText(2), QStringLiteral("Game Options"));
    EXPECT_TRUE(frame->findChildren<QPushButton*>().isEmpty()); // no OK, Cancel or Apply
    EXPECT_TRUE(sheet().m_Page1.isCreated());
    EXPECT_FALSE(sheet().m_Page2.isCreated()); // created the first time it is shown
    EXPECT_FALSE(sheet().m_Page3.isCreated());
    EXPECT_EQ(QApplication::focusWidget(), edit(QStringLiteral("Game Name")));

    // The frame shrank until its view holds the form exactly, kept its corner, and the sheet
    // covers the view.
    const QSize form = mapDialogSize({231, 142}, dialogBaseUnits(dialogFont()));
    // The expected size is converted from dialog units with the font in use, so it follows the
    // font's metrics rather than a fixed number of pixels.
    EXPECT_EQ(view->size(), form);
    EXPECT_EQ(frame->pos(), kFramePos);
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize()); // still fixed-size
    EXPECT_LT(frame->width(), kFrameSize.width());
    EXPECT_EQ(sheet().geometry(), view->rect());
    EXPECT_TRUE(sheet().isVisible());

    // New runs the fitting again; nothing moves.
    const QRect before = frame->geometry();
    document.OnNewDocument();
    view->OnInitialUpdate();
    // The geometry was taken after the first fitting, so an adjustment that added or removed a
    // margin on each run would show up here.
    EXPECT_EQ(frame->geometry(), before);
    EXPECT_EQ(sheet().currentIndex(), 0);
}

TEST_F(SheetTest, FrameSmallerThanTheFormGrowsToHoldIt) {
    QMainWindow small;
    // setFixedSize makes minimum and maximum both 200 by 100, so the window can grow only if the
    // fitting changes both limits. Comparing them afterwards shows that it fixed the size again.
    small.setFixedSize(200, 100);
    small.move(kFramePos);
    EditorContext context;
    context.document = &document;
    context.store = &store;
    context.passwordProtector = &protector;
    context.services = platform.services();
    // The window owns the view, first as its parent and then through setCentralWidget, so the test
    // never deletes it.
    auto* narrowView = new CPyrelok32View(context, &small);
    narrowView->OnCreate();
    small.setCentralWidget(narrowView);
    narrowView->OnInitialUpdate();
    EXPECT_EQ(narrowView->size(), mapDialogSize({231, 142}, dialogBaseUnits(dialogFont())));
    EXPECT_EQ(small.minimumSize(), small.maximumSize()); // still fixed-size
    EXPECT_EQ(small.pos(), kFramePos);
    EXPECT_EQ(narrowView->m_pSheet->geometry(), narrowView->rect());
}

TEST_F(SheetTest, LabelsNameTheirControlsInTheAccessibilityTree) {
    // Pages two and three have no controls until they are first shown, so both are visited before
    // the tree is walked.
    clickTab(1);
    clickTab(2);
    ASSERT_EQ(sheet().currentIndex(), 2);
    QStringList found;
    // A std::function, because the lambda has to call itself by name for the children. The null
    // check covers both a page without an interface and a missing child.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node)
            return;
        const QAccessible::Role role = node->role();
        if (role == QAccessible::EditableText || role == QAccessible::ComboBox ||
            role == QAccessible::CheckBox) {
            // A list's name is its current entry on this platform; its label reaches a reader
            // through the labelled-by relation, which the buddy sets up.
            found << node->text(QAccessible::Name);
            for (const auto& relation : node->relations(QAccessible::Label))
                found << relation.first->text(QAccessible::Name);
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    for (CPropertyPage* page : {static_cast<CPropertyPage*>(&sheet().m_Page1),
                                static_cast<CPropertyPage*>(&sheet().m_Page2),
                                static_cast<CPropertyPage*>(&sheet().m_Page3)})
        walk(QAccessible::queryAccessibleInterface(page));
    // The names of all three pages are pooled in one list and matched whole, so this proves that
    // each label reaches some control, not which one.
    for (const char* name :
         {"Game Name", "Game Type", "Mission Name", "Max Players", "Kill Goal", "Time Limit",
          "Respawn Time", "Connection Type", "Packets Per Second", "ZNO Username", "ZNO Password",
          "Host Port", "Use Rotational Velocity", "Bright Ships", "Accurate Weapon Collisions",
          "Use Autolag", "Transmit Ship Logos", "Use Smoothing", "Peer 2 Peer"})
        EXPECT_TRUE(found.contains(QString::fromLatin1(name))) << name;
}

TEST_F(SheetTest, PagesHaveTheirListsMaskAndCheckBoxPlacement) {
    auto* gameType = named<QComboBox>(QStringLiteral("Game Type"));
    ASSERT_NE(gameType, nullptr);
    EXPECT_FALSE(gameType->isEditable());
    EXPECT_EQ(gameType->itemText(1), QStringLiteral("Capture the Flag"));
    EXPECT_EQ(named<QComboBox>(QStringLiteral("Mission Name"))->itemText(0),
              QStringLiteral("theCore.v3l"));

    clickTab(1);
    auto* connection = named<QComboBox>(QStringLiteral("Connection Type"));
    ASSERT_EQ(connection->count(), 4);
    // The last entry has no text but still counts, which makes 3 a valid index.
    // BlankFourthConnectionEntryIsStoredAsThree selects it.
    EXPECT_EQ(connection->itemText(3), QString());
    QLineEdit* password = edit(QStringLiteral("ZNO Password"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_NE(edit(QStringLiteral("ZNO Username"))->echoMode(), QLineEdit::Password);

    // Tab order differs from screen order: Packets Per Second comes second.
    QWidget* second = connection->nextInFocusChain();
    // The focus chain also holds widgets that cannot take focus, such as labels; these are skipped
    // to find where Tab really lands.
    while (second && second->focusPolicy() == Qt::NoFocus)
        second = second->nextInFocusChain();
    EXPECT_EQ(second, edit(QStringLiteral("Packets Per Second")));
    EXPECT_GT(edit(QStringLiteral("Packets Per Second"))->y(),
              edit(QStringLiteral("ZNO Password"))->y());

    clickTab(2);
    auto* peer = named<QAbstractButton>(QStringLiteral("Peer 2 Peer"));
    ASSERT_NE(peer, nullptr);
    // The box has no caption of its own: its text is a separate label, expected to end to the left
    // of the box.
    EXPECT_TRUE(peer->text().isEmpty());
    const auto labels = sheet().m_Page3.findChildren<QLabel*>();
    for (QLabel* label : labels) {
        if (label->text() == QStringLiteral("Peer 2 Peer")) {
            EXPECT_LT(label->geometry().right(), peer->x());
        }
    }
    bool note = false;
    for (QLabel* label : labels)
        note = note || label->text() == QStringLiteral("(Use in LAN only!)");
    EXPECT_TRUE(note);
}

// Every way of switching is refused before the other page is shown when the page being left
// does not store.
TEST_F(SheetTest, RefusedSwitchNeverShowsTheOtherPage) {
    // Each attempt is expected to fail and leave page 0 current, so the next one starts from the
    // same place without a reset of the sheet.
    const std::vector<SwitchWay> ways{
        {"click",
         [](EditorTest& t, CMainSheet&) {
             t.clickTab(1);
         }},
        {"Ctrl+Tab",
         [](EditorTest& t, CMainSheet&) {
             QTest::keyClick(t.edit(QStringLiteral("Max Players")), Qt::Key_Tab,
                             Qt::ControlModifier);
         }},
        {"Ctrl+Shift+Tab",
         [](EditorTest& t, CMainSheet&) {
             QTest::keyClick(t.edit(QStringLiteral("Max Players")), Qt::Key_Backtab,
                             Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"Ctrl+Tab in a list",
         [](EditorTest& t, CMainSheet&) {
             // A list handles many keys itself, so Ctrl+Tab is tried from one as well as from an
             // edit box.
             auto* list = t.named<QComboBox>(QStringLiteral("Game Type"));
             list->setFocus();
             QTest::keyClick(list, Qt::Key_Tab, Qt::ControlModifier);
         }},
        {"arrow key on the bar",
         [](EditorTest&, CMainSheet& s) {
             QTest::keyClick(s.tabBar(), Qt::Key_Right);
         }},
        {"wheel on the bar",
         [](EditorTest&, CMainSheet& s) {
             wheel(s.tabBar(), -120);
         }},
        {"SetActivePage",
         [](EditorTest&, CMainSheet& s) {
             // Aims at the third page, unlike the single steps above, which is why both other
             // pages carry a counter.
             s.SetActivePage(2);
         }},
    };
    ShowCounter network, options;
    // The page objects exist before their controls do, so the filters are in place before any
    // first showing.
    sheet().m_Page2.installEventFilter(&network);
    sheet().m_Page3.installEventFilter(&options);
    QLineEdit* maxPlayers = edit(QStringLiteral("Max Players"));
    for (const SwitchWay& way : ways) {
        SCOPED_TRACE(way.name);
        platform.messageBox.calls.clear();
        type(QStringLiteral("Game Name"), QStringLiteral("Arena"));
        type(QStringLiteral("Max Players"), QStringLiteral("abc"));
        type(QStringLiteral("Respawn Time"), QStringLiteral("5"));
        // The control still says "Arena" and an earlier attempt has stored it. Emptying the member
        // means that finding "Arena" later proves this attempt stored it.
        sheet().m_Page1.m_strGameName.clear();

        way.attempt(*this, sheet());

        // Exactly one box: a switch that stored the page twice would complain twice.
        ASSERT_EQ(platform.messageBox.calls.size(), 1u);
        EXPECT_EQ(platform.messageBox.calls[0].text, kIntegerMessage);
        EXPECT_EQ(platform.messageBox.calls[0].caption, QStringLiteral("Pyrelok32"));
        // The mask picks out the icon bits, so the choice of buttons does not matter here.
        EXPECT_EQ(platform.messageBox.calls[0].style & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_EQ(sheet().currentIndex(), 0);
        // The bar keeps an index of its own, so it could highlight another tab while the old page
        // stays visible.
        EXPECT_EQ(sheet().tabBar()->currentIndex(), 0);
        EXPECT_EQ(sheet().currentWidget(), &sheet().m_Page1);
        EXPECT_EQ(network.shows + options.shows, 0);
        EXPECT_EQ(QApplication::focusWidget(), maxPlayers);
        EXPECT_EQ(maxPlayers->selectedText(), QStringLiteral("abc"));
        // Fields before the failing one are stored, those after it untouched.
        EXPECT_EQ(sheet().m_Page1.m_strGameName, "Arena");
        // The values 8 and 60 are what the members held before; neither the failing "abc" nor the
        // valid "5" after it arrives.
        EXPECT_EQ(sheet().m_Page1.m_nMaxPlayers, 8);
        EXPECT_EQ(sheet().m_Page1.m_nRespawnTime, 60);
    }
    EXPECT_FALSE(sheet().m_Page2.isCreated());
}

// The moves run through pages 0, 1, 2, 1, 2, 1, 0. Each key goes to a control on the page the
// previous move reached, so the order matters.
TEST_F(SheetTest, EveryWayOfSwitchingWorksWhenThePageStores) {
    clickTab(1);
    EXPECT_EQ(sheet().currentIndex(), 1);
    QTest::keyClick(edit(QStringLiteral("Host Port")), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(sheet().currentIndex(), 2);
    QTest::keyClick(sheet().tabBar(), Qt::Key_Left);
    EXPECT_EQ(sheet().currentIndex(), 1);
    QTest::keyClick(named<QComboBox>(QStringLiteral("Connection Type")), Qt::Key_Tab,
                    Qt::ControlModifier);
    EXPECT_EQ(sheet().currentIndex(), 2);
    QTest::keyClick(sheet().tabBar(), Qt::Key_Left);
    QTest::keyClick(edit(QStringLiteral("Host Port")), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(sheet().currentIndex(), 0);
    EXPECT_TRUE(platform.messageBox.calls.empty());
}

TEST_F(SheetTest, RangeRefusalKeepsTheValueAndThePage) {
    type(QStringLiteral("Max Players"), QStringLiteral("50"));
    clickTab(1);
    ASSERT_EQ(platform.messageBox.calls.size(), 1u);
    EXPECT_EQ(platform.messageBox.calls[0].text,
              QStringLiteral("Please enter an integer between 2 and 16."));
    // The member takes 50 even though the switch is refused: the number is stored before its range
    // is checked. Text that is no integer leaves the member alone instead.
    EXPECT_EQ(sheet().m_Page1.m_nMaxPlayers, 50);
    EXPECT_EQ(sheet().currentIndex(), 0);
    EXPECT_EQ(edit(QStringLiteral("Max Players"))->selectedText(), QStringLiteral("50"));
}

TEST_F(SheetTest, IntegerBoxesTakeTheIntegerRule) {
    // An empty stored value means that the text is refused and the member keeps what it had.
    struct Case {
        QString text;
        std::optional<std::int32_t> stored;
    };
    // Too large a number is clamped, so 99999999999 gives 2147483647, while "-0" is refused
    // although its value is zero. The smallest value is written as -2147483647 - 1 because
    // 2147483648 does not fit a 32-bit int before the minus is applied.
    const std::vector<Case> cases{
        {QStringLiteral(" \t12\t "), 12},
        {QStringLiteral("+12"), 12},
        {QStringLiteral("1") + QString(40, QLatin1Char(' ')), 1}, // only 31 characters are read
        {QStringLiteral("-2147483648"), -2147483647 - 1},
        {QStringLiteral("99999999999"), 2147483647},
        {QStringLiteral("12a"), std::nullopt},
        {QStringLiteral("1 2"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("-0"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        platform.messageBox.calls.clear();
        // No case yields 77, so finding it afterwards means that nothing was stored.
        sheet().m_Page1.m_nKillGoal = 77;
        edit(QStringLiteral("Kill Goal"))->setText(c.text);
        // Stores the page directly, without a switch, and reports whether every field was
        // accepted.
        const bool stored = sheet().m_Page1.UpdateData(true);
        EXPECT_EQ(stored, c.stored.has_value());
        EXPECT_EQ(sheet().m_Page1.m_nKillGoal, c.stored.value_or(77));
        EXPECT_EQ(platform.messageBox.calls.size(), c.stored ? 0u : 1u);
    }
}

TEST_F(SheetTest, BlankFourthConnectionEntryIsStoredAsThree) {
    clickTab(1);
    auto* connection = named<QComboBox>(QStringLiteral("Connection Type"));
    connection->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(connection, Qt::Key_Down);
    ASSERT_EQ(connection->currentIndex(), 3);
    clickTab(0);
    // The member receives the entry's index, so the blank text makes no difference.
    EXPECT_EQ(sheet().m_Page2.m_nConnectionType, 3);
    EXPECT_EQ(g_bUnsaved, 1);
}

TEST_F(SheetTest, PasswordIsMaskedOnScreenAndClearInTheMember) {
    clickTab(1);
    QLineEdit* password = edit(QStringLiteral("ZNO Password"));
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("s3cret"));
    // Six mask characters for the six typed ones. The character is asked of the widget's style,
    // since styles differ in it.
    EXPECT_EQ(
        password->displayText(),
        QString(6, QChar(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter))));
    EXPECT_FALSE(password->displayText().contains(QStringLiteral("s3cret")));
    clickTab(0);
    EXPECT_EQ(sheet().m_Page2.m_strZNOPassword, "s3cret");
}

TEST_F(SheetTest, OnlyTheUsersChangesMarkTheConfigurationUnsaved) {
    g_bUnsaved = 0;
    // Starting from page 0, this order makes each of the six possible moves between two pages
    // once: 0-1, 1-2, 2-0, 0-2, 2-1 and 1-0. Filling and storing controls along the way must not
    // count as an edit.
    for (int index : {1, 2, 0, 2, 1, 0})
        clickTab(index);
    EXPECT_EQ(sheet().currentIndex(), 0);
    EXPECT_EQ(g_bUnsaved, 0);

    clickTab(2);
    auto* autolag = named<QAbstractButton>(QStringLiteral("Use Autolag"));
    const bool before = autolag->isChecked();
    autolag->click();
    autolag->click();
    EXPECT_EQ(autolag->isChecked(), before);
    // Two clicks restore the box, yet the flag stays set: it records that the user changed
    // something, not that the values differ.
    EXPECT_EQ(g_bUnsaved, 1);

    // Each kind of control notifies on its own.
    struct Edit {
        int page;
        std::function<void(EditorTest&)> change;
    };
    const std::vector<Edit> edits{
        {0,
         [](EditorTest& t) {
             QTest::keyClicks(t.edit(QStringLiteral("Game Name")), "x");
         }},
        {0,
         [](EditorTest& t) {
             auto* list = t.named<QComboBox>(QStringLiteral("Mission Name"));
             list->setFocus();
             QTest::keyClick(list, Qt::Key_Down);
         }},
        {1,
         [](EditorTest& t) {
             QTest::keyClicks(t.edit(QStringLiteral("Host Port")), "1");
         }},
        {2,
         [](EditorTest& t) {
             t.named<QAbstractButton>(QStringLiteral("Peer 2 Peer"))->click();
         }},
    };
    for (const Edit& e : edits) {
        clickTab(e.page);
        // Cleared after the tab change, so only the edit that follows can set it.
        g_bUnsaved = 0;
        e.change(*this);
        EXPECT_EQ(g_bUnsaved, 1);
    }
}

TEST_F(SheetTest, APageShownAgainShowsItsMembers) {
    clickTab(1);
    clickTab(0);
    // Written after page 2 was left, because leaving it stores the controls over the members. Page
    // 2 already has controls that must be refreshed, while page 3 is yet to be created, so both
    // paths are covered.
    sheet().m_Page2.m_lHostPort = -28910;
    sheet().m_Page3.m_bPeer2Peer = 1;
    clickTab(1);
    EXPECT_EQ(edit(QStringLiteral("Host Port"))->text(), QStringLiteral("-28910"));
    clickTab(2); // first showing: created from the members
    EXPECT_TRUE(named<QAbstractButton>(QStringLiteral("Peer 2 Peer"))->isChecked());
}

TEST_F(SheetTest, FlagOutsideZeroToTwoIsClearedWhenShown) {
    sheet().m_Page3.m_bUseSmoothing = 7;
    // 2 is accepted and kept while the page is shown, where the box appears checked. Leaving the
    // page stores the box's state, so the member becomes 1.
    sheet().m_Page3.m_bPeer2Peer = 2;
    EXPECT_EQ(sheet().m_Page3.m_bUseSmoothing, 7); // not shown yet
    clickTab(2);
    // Showing the page corrects the member itself, not just the box.
    EXPECT_EQ(sheet().m_Page3.m_bUseSmoothing, 0);
    EXPECT_FALSE(named<QAbstractButton>(QStringLiteral("Use Smoothing"))->isChecked());
    EXPECT_TRUE(named<QAbstractButton>(QStringLiteral("Peer 2 Peer"))->isChecked());
    clickTab(0);
    EXPECT_EQ(sheet().m_Page3.m_bPeer2Peer, 1);
}

TEST_F(SheetTest, EditBoxesHoldOnlyOneLineOfWindows1252Text) {
    QLineEdit* name = edit(QStringLiteral("Game Name"));
    name->setText(QStringLiteral("AB"));
    name->setFocus();
    // With the cursor between A and B, the paste has to keep the text on both sides. Only the part
    // before the line break goes in, giving A, the three pasted characters, then B.
    name->setCursorPosition(1);
    QGuiApplication::clipboard()->setText(QStringLiteral("x\u00e9\u20ac\r\nsecond line\nthird"));
    name->paste();
    EXPECT_EQ(name->text(), QStringLiteral("Ax\u00e9\u20acB"));

    typeInto(name, QStringLiteral("\u03a9")); // no Windows-1252 byte: refused
    EXPECT_EQ(name->text(), QStringLiteral("Ax\u00e9\u20acB"));

    sheet().m_Page1.UpdateData(true);
    // The accented e becomes byte E9 and the euro sign byte 80. The literal is split because B is
    // a hex digit and would otherwise be read as part of the \x80 escape.
    EXPECT_EQ(sheet().m_Page1.m_strGameName, "Ax\xe9\x80"
                                             "B");
}

TEST_F(SheetTest, BytesWithoutACharacterSurviveTheControls) {
    // The five bytes before the bar have no character assigned in Windows-1252; those after it do.
    // The bytes go into the control and back, so a loss in either direction fails the comparison.
    const std::string bytes = "\x81\x8d\x8f\x90\x9d|\xe9\x80\xff";
    sheet().m_Page1.m_strGameName = bytes;
    sheet().m_Page1.UpdateData(false);
    ASSERT_TRUE(sheet().m_Page1.UpdateData(true));
    EXPECT_EQ(sheet().m_Page1.m_strGameName, bytes);
}

TEST(Windows1252, EveryByteRoundTripsAndForeignTextIsRefused) {
    std::string all;
    // Starts at 1, leaving out the zero byte.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(toWindows1252(fromWindows1252(all)), all);
    EXPECT_EQ(fromWindows1252("\x80\x9f"), QStringLiteral("\u20ac\u0178"));
    EXPECT_EQ(toWindows1252(QStringLiteral("\u2122")), std::string("\x99"));
    // One character without a byte refuses the whole text; the "a" before it is not returned on
    // its own.
    EXPECT_EQ(toWindows1252(QStringLiteral("a\u0100")), std::nullopt);
    EXPECT_EQ(toWindows1252(QStringLiteral("\u0080")), std::nullopt); // its byte is the euro
}
