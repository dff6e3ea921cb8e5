// Save of a file that another program has changed, deleted or replaced since it was opened or
// saved: the keys the user has left alone take the file's values without a word; anything else
// is the user's to decide before a byte is written.
#include "config/ServerConfigFile.h"
#include "editor/FormFields.h"
#include "tests/editor/EditorFixture.h"

#include <cstdio>

namespace {

const QString kCaption = QStringLiteral("Varnock Manager PYRELOK32");

std::string section(const std::string& lines) {
    return "[server config file]\n" + lines;
}

} // namespace

class OutsideChangesTest : public EditorTest {
protected:
    std::string file;

    void SetUp() override {
        EditorTest::SetUp();
        g_strGameDir = tmp.path().toStdString();
        file = path("ffa.cfg");
    }

    void open(const std::string& bytes) {
        writeFile(file, bytes);
        platform.fileDialog.setNextFileName(QString::fromStdString(file));
        view->OnFileOpen();
        ASSERT_TRUE(platform.messageBox.calls.empty());
    }

    // Another program's save: a new file renamed over the old one, as pyrelok32-cli set and
    // most editors save.
    void otherProgramWrites(const std::string& bytes) {
        const std::string next = path(".next");
        writeFile(next, bytes);
        ASSERT_EQ(std::rename(next.c_str(), file.c_str()), 0);
    }

    QString fileText() const { return QString::fromStdString(file); }
};

// Both changed one key. Typing a value back to the one opened is a change too.
TEST_F(OutsideChangesTest, AKeyChangedOnTheFormAndInTheFileIsTheUsersToDecide) {
    struct Case {
        const char* name;
        std::vector<QString> typed; // into Max Players, in turn
        int answer;
        int fileAfter, formAfter;
        int unsavedAfter;
    };
    const Case cases[] = {
        {"Yes keeps the form's value", {"10"}, IDYES, 10, 10, 0},
        {"No takes the file's value", {"10"}, IDNO, 12, 12, 0},
        {"Cancel writes nothing", {"10"}, IDCANCEL, 12, 10, 1},
        {"a value typed back is the user's", {"10", "8"}, IDYES, 8, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.messageBox.calls.clear();
        open(section("GameName=Friday\nMaxPlayers=8\nKillGoal=5\nHostPort=2300\n"));
        for (const QString& text : c.typed)
            type(QStringLiteral("Max Players"), text);
        type(QStringLiteral("Kill Goal"), QStringLiteral("7")); // the user's alone
        otherProgramWrites(section("GameName=Friday\nMaxPlayers=12\nKillGoal=5\nHostPort=14\n"));
        platform.messageBox.setNextAnswer(c.answer);

        view->OnFileSave();

        ASSERT_EQ(platform.messageBox.calls.size(), 1u);
        const MessageBoxCall& asked = platform.messageBox.calls[0];
        EXPECT_EQ(
            asked.text,
            fileText() +
                QStringLiteral("\nAnother program has changed this file since it was opened or "
                               "saved, in fields that you have changed too:\n\nMax Players: 12 "
                               "in the file, %1 on the form\n\nSave the values on the form?\nYes "
                               "saves them. No takes the file's values for these fields. Cancel "
                               "saves nothing.")
                    .arg(c.typed.back()));
        EXPECT_EQ(asked.caption, kCaption);
        EXPECT_EQ(asked.style, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
        const ServerConfig saved = ReadServerConfigFile(file);
        EXPECT_EQ(saved.m_nMaxPlayers, c.fileAfter);
        EXPECT_EQ(edit(QStringLiteral("Max Players"))->text(), QString::number(c.formAfter));
        EXPECT_EQ(g_bUnsaved, c.unsavedAfter);
        if (c.answer == IDCANCEL) {
            EXPECT_EQ(saved.m_nKillGoal, 5);
            EXPECT_EQ(saved.m_lHostPort, 14);
            continue;
        }
        // The user's other change is saved, the other program's in a key the user left alone
        // kept, and nothing more is asked at the next Save.
        EXPECT_EQ(saved.m_nKillGoal, 7);
        EXPECT_EQ(saved.m_lHostPort, 14);
        view->OnFileSave();
        EXPECT_EQ(platform.messageBox.calls.size(), 1u);
    }
}

// The file deleted: written again only when the user says so.
TEST_F(OutsideChangesTest, AFileDeletedMeanwhileIsWrittenAgainOnlyWhenTheUserSaysSo) {
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        platform.messageBox.calls.clear();
        open(section("GameName=Friday\nMaxPlayers=8\n"));
        type(QStringLiteral("Max Players"), QStringLiteral("10"));
        ASSERT_EQ(std::remove(file.c_str()), 0);
        platform.messageBox.setNextAnswer(answer);

        view->OnFileSave();

        ASSERT_EQ(platform.messageBox.calls.size(), 1u);
        EXPECT_EQ(platform.messageBox.calls[0].text,
                  fileText() + QStringLiteral("\nAnother program has deleted this file since it "
                                              "was opened or saved.\n\nSave the values on the "
                                              "form to it again?"));
        EXPECT_EQ(platform.messageBox.calls[0].style, MB_YESNO | MB_ICONEXCLAMATION);
        EXPECT_EQ(exists(file), answer == IDYES);
        EXPECT_EQ(g_bUnsaved, answer == IDYES ? 0 : 1);
        if (answer == IDYES) {
            EXPECT_EQ(ReadServerConfigFile(file).m_nMaxPlayers, 10);
            EXPECT_EQ(ReadServerConfigFile(file).m_strGameName, "Friday");
        }
    }
}

// Another file in its place, even one that changes none of the keys the user changed.
TEST_F(OutsideChangesTest, AFileReplacedMeanwhileIsTheUsersToDecide) {
    const std::string other = "; the other server's file\n[other section]\nKey=1\n" +
                              section("GameName=Other\nMaxPlayers=8\nHostPort=99\n");
    for (const int answer : {IDCANCEL, IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        platform.messageBox.calls.clear();
        open(section("GameName=Friday\nMaxPlayers=8\n"));
        type(QStringLiteral("Max Players"), QStringLiteral("10"));
        otherProgramWrites(other);
        platform.messageBox.setNextAnswer(answer);

        view->OnFileSave();

        ASSERT_EQ(platform.messageBox.calls.size(), 1u);
        EXPECT_EQ(platform.messageBox.calls[0].text,
                  fileText() + QStringLiteral("\nAnother program has put a different file in the "
                                              "place of this one since it was opened or saved.\n"
                                              "\nSave the values on the form over it?\nYes saves "
                                              "them. No shows the file's values instead. Cancel "
                                              "saves nothing."));
        EXPECT_EQ(platform.messageBox.calls[0].style, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
        const std::string bytes = readFile(file);
        switch (answer) {
        case IDCANCEL:
            EXPECT_EQ(bytes, other);
            EXPECT_EQ(edit(QStringLiteral("Max Players"))->text(), QStringLiteral("10"));
            EXPECT_EQ(g_bUnsaved, 1);
            break;
        case IDNO:
            EXPECT_EQ(bytes, other);
            EXPECT_EQ(edit(QStringLiteral("Game Name"))->text(), QStringLiteral("Other"));
            EXPECT_EQ(edit(QStringLiteral("Max Players"))->text(), QStringLiteral("8"));
            EXPECT_EQ(g_bUnsaved, 0);
            EXPECT_EQ(frame->windowTitle(),
                      QStringLiteral("Varnock Manager PYRELOK32 - [ffa.cfg]"));
            break;
        default: {
            // The whole form, into the file now there; its other lines stay.
            const ServerConfig saved = ReadServerConfigFile(file);
            EXPECT_EQ(saved.m_strGameName, "Friday");
            EXPECT_EQ(saved.m_nMaxPlayers, 10);
            EXPECT_EQ(saved.m_lHostPort, 0);
            EXPECT_EQ(bytes.rfind("; the other server's file\n[other section]\nKey=1\n", 0), 0u);
            EXPECT_EQ(g_bUnsaved, 0);
        }
        }
    }
}

// A value outside its field's range that another program put in a key the user left alone comes
// in with the save, and is named then; the next Save asks nothing and refuses nothing.
TEST_F(OutsideChangesTest, AnOutOfRangeValueThatComesInWithASaveIsNamed) {
    open(section("GameName=Friday\nMaxPlayers=8\nRespawnTime=60\n"));
    clickTab(1);
    type(QStringLiteral("Host Port"), QStringLiteral("28910"));
    otherProgramWrites(section("GameName=Friday\nMaxPlayers=40\nRespawnTime=60\n"));

    view->OnFileSave();

    ASSERT_EQ(platform.messageBox.calls.size(), 1u);
    EXPECT_EQ(platform.messageBox.calls[0].text,
              fileText() + QStringLiteral("\nThis file holds values that the form does not "
                                          "accept:\n\nMax Players is 40. Please enter an integer "
                                          "between 2 and 16."));
    EXPECT_EQ(platform.messageBox.calls[0].style, MB_OK | MB_ICONEXCLAMATION);
    const ServerConfig saved = ReadServerConfigFile(file);
    EXPECT_EQ(saved.m_lHostPort, 28910);
    EXPECT_EQ(saved.m_nMaxPlayers, 40);
    EXPECT_EQ(g_bUnsaved, 0);
    view->OnFileSave();
    EXPECT_EQ(platform.messageBox.calls.size(), 1u);
}

// The file changes again while the user decides to keep the form's value: what the answer was
// about is no longer what the file holds, so the save looks again and asks about the new value.
TEST_F(OutsideChangesTest, AChangeWhileTheUserDecidesIsAskedAboutAgain) {
    open(section("GameName=Friday\nMaxPlayers=8\n"));
    type(QStringLiteral("Max Players"), QStringLiteral("10"));
    otherProgramWrites(section("GameName=Friday\nMaxPlayers=12\n"));
    int shown = 0;
    platform.messageBox.whileShown = [&] {
        if (++shown == 1)
            otherProgramWrites(section("GameName=Friday\nMaxPlayers=14\n"));
    };
    platform.messageBox.setNextAnswer(IDYES);
    platform.messageBox.setNextAnswer(IDYES);

    view->OnFileSave();

    ASSERT_EQ(platform.messageBox.calls.size(), 2u);
    EXPECT_TRUE(platform.messageBox.calls[0].text.contains(QStringLiteral("Max Players: 12 in")));
    EXPECT_TRUE(platform.messageBox.calls[1].text.contains(QStringLiteral("Max Players: 14 in")));
    EXPECT_EQ(ReadServerConfigFile(file).m_nMaxPlayers, 10);
    EXPECT_EQ(g_bUnsaved, 0);
}

// The form field the save takes for each key is the control the page binds to the key's field.
TEST_F(OutsideChangesTest, EachKeysFormFieldIsTheControlBoundToItsField) {
    const auto recordOf = [this] {
        ServerConfig config;
        static_cast<GameSetupFields&>(config) = sheet().m_Page1;
        static_cast<NetworkFields&>(config) = sheet().m_Page2;
        static_cast<GameOptionsFields&>(config) = sheet().m_Page3;
        return config;
    };
    for (std::size_t i = 0; i < kServerConfigKeyCount; ++i) {
        const ServerConfigKey& key = ServerConfigKeys()[i];
        SCOPED_TRACE(key.name);
        const FormField field = FormFieldOf(key);
        ASSERT_TRUE(sheet().SetActivePage(field.page));
        CPropertyPage* page = sheet().GetActivePage();
        QWidget* control = page->GetDlgItem(field.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->accessibleName(), FormFieldLabel(field));
        const ServerConfig before = recordOf();
        if (auto* box = qobject_cast<QLineEdit*>(control))
            box->setText(box->text() == QStringLiteral("3") ? QStringLiteral("4")
                                                            : QStringLiteral("3"));
        else if (auto* list = qobject_cast<QComboBox*>(control))
            list->setCurrentIndex((list->currentIndex() + 1) % list->count());
        else if (auto* check = qobject_cast<QAbstractButton*>(control))
            check->setChecked(!check->isChecked());
        ASSERT_TRUE(page->UpdateData(true));
        std::array<bool, kServerConfigKeyCount> only{};
        only[i] = true;
        EXPECT_EQ(ServerConfigKeysDiffering(recordOf(), before), only);
    }
}
