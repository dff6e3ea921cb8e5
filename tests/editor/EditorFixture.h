/*
 * Puts a live, active editor window on screen for each test and drives it with Qt key and mouse
 * events. The view gets the addresses of the document, store and protector, so a test can prepare
 * or inspect the very objects the view works on. Settings writes pass through the recording store,
 * which logs them and then forwards them to memory, so both their order and their final values can
 * be checked. The helpers that reach controls go through the view's sheet, so they work only once
 * SetUp has finished.
 */
#pragma once
// One test frame (a fixed-size main window) hosting the view, wired to the platform doubles, an
// in-memory settings store and a recording password protector; the editor state reset per test.

#include "editor/CMainSheet.h"
#include "editor/CPyrelok32Doc.h"
#include "editor/CPyrelok32View.h"
#include "settings/MemorySettingsStore.h"
#include "settings/ProtectedPassword.h"
#include "tests/support/EditorStateReset.h"
#include "tests/support/FakeProtector.h"
#include "tests/support/Fakes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

// Stores and reports what was written, in order.
class RecordingStore final : public SettingsStore {
public:
    MemorySettingsStore memory;
    std::vector<std::string> writes; // "section/entry", in order
    // Optional. Runs inside the write, after logging but before memory changes, so a hook that
    // reads the entry still finds the old value.
    std::function<void(const std::string& entry)> onWrite;

    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::optional<std::string>& def) override {
        return memory.GetProfileString(section, entry, def);
    }
    bool WriteProfileString(const std::string& section, const std::optional<std::string>& entry,
                            const std::optional<std::string>& value) override {
        // A call without an entry is logged as the section and a bare slash, such as "Settings/".
        note(section, entry.value_or(""));
        return memory.WriteProfileString(section, entry, value);
    }
    std::uint32_t GetProfileInt(const std::string& section, const std::string& entry,
                                std::uint32_t def) override {
        return memory.GetProfileInt(section, entry, def);
    }
    bool WriteProfileInt(const std::string& section, const std::string& entry,
                         std::int32_t value) override {
        note(section, entry);
        return memory.WriteProfileInt(section, entry, value);
    }
    bool WriteProfileBinary(const std::string& section, const std::string& entry,
                            const std::vector<std::uint8_t>& bytes) override {
        note(section, entry);
        return memory.WriteProfileBinary(section, entry, bytes);
    }
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& section,
                                                              const std::string& entry) override {
        return memory.GetProfileBinary(section, entry);
    }

    // Reads are not logged, so checking a value leaves the list of writes as it was.
    std::string text(const std::string& entry) { return GetProfileString("Settings", entry, {}); }

private:
    // Called before the write is forwarded, so the log holds attempts, including one that memory
    // then refuses.
    void note(const std::string& section, const std::string& entry) {
        writes.push_back(section + "/" + entry);
        if (onWrite)
            onWrite(entry);
    }
};

class EditorTest : public ::testing::Test {
public: // the tests' tables of actions call the helpers too
    // These stand before the frame because the view is given their addresses: members are
    // destroyed in reverse order, so the frame goes first.
    FakePlatform platform;
    RecordingStore store;
    FakeProtector protector;
    std::vector<std::string> recent;
    CPyrelok32Doc document{[this](const std::string& path) {
        recent.push_back(path);
    }};
    QTemporaryDir tmp;
    std::unique_ptr<QMainWindow> frame;
    // Owned by the frame, its Qt parent; dangling once TearDown has destroyed the frame.
    CPyrelok32View* view = nullptr;

    static constexpr QSize kFrameSize{440, 600};
    static constexpr QPoint kFramePos{37, 21};

    void SetUp() override {
        ResetEditorState();
        ASSERT_TRUE(tmp.isValid());
        EditorContext context;
        context.document = &document;
        context.store = &store;
        context.passwordProtector = &protector;
        context.services = platform.services();
        // SetUp never creates this folder in the fresh temporary directory, so the view starts
        // with a prefix that does not exist.
        context.winePrefix = path("no-prefix");
        frame = std::make_unique<QMainWindow>();
        frame->setFixedSize(kFrameSize);
        frame->move(kFramePos);
        view = new CPyrelok32View(context, frame.get());
        ASSERT_TRUE(view->PreCreateWindow());
        ASSERT_EQ(view->OnCreate(), 0);
        frame->setCentralWidget(view);
        // The new document comes before the view's initial update, the order MFC uses too.
        document.OnNewDocument();
        view->OnInitialUpdate();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->activateWindow();
        // Keyboard focus needs an active window, so the helpers that call setFocus depend on this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    }

    void TearDown() override {
        // The view dies while the document and store still exist, and before the reset, which then
        // also covers state changed during destruction.
        frame.reset();
        ResetEditorState();
    }

    std::string path(const std::string& name) const {
        return (tmp.path() + QLatin1Char('/') + QString::fromStdString(name)).toStdString();
    }

    CMainSheet& sheet() { return *view->m_pSheet; }

    // Returns the first exact match of the requested widget type at any depth. A miss records a
    // non-fatal failure and gives null.
    template <typename Widget = QWidget> Widget* named(const QString& name) {
        for (Widget* w : sheet().findChildren<Widget*>())
            if (w->accessibleName() == name)
                return w;
        ADD_FAILURE() << "no control named " << name.toStdString();
        return nullptr;
    }
    QLineEdit* edit(const QString& name) { return named<QLineEdit>(name); }

    // Replaces the box's text as typing would (select all, type).
    void type(const QString& name, const QString& text) {
        QLineEdit* box = edit(name);
        box->setFocus();
        box->selectAll();
        // Empty text would send no key at all, so Delete removes the selection; otherwise the
        // first typed character replaces it.
        if (text.isEmpty())
            QTest::keyClick(box, Qt::Key_Delete);
        else
            typeInto(box, text);
    }

    // Key presses carrying each character, non-ASCII ones included.
    static void typeInto(QWidget* target, const QString& text) {
        for (QChar c : text) {
            // Qt's key codes for letters are the uppercase ASCII values: "a" is sent as 0x41 with
            // the text "a", while "é" (0xE9) goes as an unknown key and only its text identifies
            // it.
            const int key =
                c.unicode() < 0x80 ? int(QChar(c).toUpper().unicode()) : int(Qt::Key_unknown);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        }
    }

    void clickTab(int index) {
        QTabBar* bar = sheet().tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    static void writeFile(const std::string& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }
    // A file that cannot be opened reads as empty text, so use exists to tell it from an empty
    // file.
    static std::string readFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static bool exists(const std::string& file) { return std::ifstream(file).good(); }
};
