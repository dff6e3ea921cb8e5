/*
 * Builds the menu, toolbar and accelerator data, each as a constant made on the first call and
 * returned by reference. The command id ties them together: ID_FILE_NEW stands in all three, so
 * one handler can serve a menu item, a button and a key. Web items take their captions from the
 * WebLinks() table, which keeps that text in one place.
 */
#include "res/MenuTables.h"

#include "res/WebLinkTable.h"
#include "res/resource.h"

namespace {

MenuEntry command(const char* caption, int id) {
    return {MenuEntry::Kind::Command, QString::fromLatin1(caption), id, {}};
}

// The id must have a row in WebLinks(): FindWebLink gives null for any other, and the caption is
// read straight from its result.
MenuEntry webLink(int id) {
    return command(FindWebLink(id)->caption, id);
}

MenuEntry separator() {
    return {MenuEntry::Kind::Separator, {}, 0, {}};
}

MenuEntry popup(const char* caption, std::vector<MenuEntry> items) {
    return {MenuEntry::Kind::Popup, QString::fromLatin1(caption), 0, std::move(items)};
}

} // namespace

const std::vector<MenuEntry>& MainMenu() {
    // The text after the tab only shows a shortcut; the key itself works through
    // MainAccelerators(), so a changed shortcut must be changed in both.
    static const std::vector<MenuEntry> menu{
        popup("&File",
              {
                  command("&New\tCtrl+N", ID_FILE_NEW),
                  command("&Open...\tCtrl+O", ID_FILE_OPEN),
                  command("&Save\tCtrl+S", ID_FILE_SAVE),
                  command("Save &As...", ID_FILE_SAVE_AS),
                  separator(),
                  command("&Run...", ID_FILE_RUN),
                  separator(),
                  command("E&xit", ID_APP_EXIT),
              }),
        popup("&Help",
              {
                  popup("&Internet",
                        {
                            webLink(ID_WEB_PYRELOK),
                            separator(),
                            webLink(ID_WEB_TUTORIAL),
                            separator(),
                            webLink(ID_WEB_VARNMAN),
                            webLink(ID_WEB_FAQ),
                            webLink(ID_WEB_BUGS),
                            separator(),
                            webLink(ID_WEB_HOME),
                        }),
                  separator(),
                  command("&About Pyrelok32...", ID_APP_ABOUT),
              }),
    };
    return menu;
}

// Separators use up no image: ID_RUN_SERVER is the fifth entry but the fourth command, so it takes
// the fourth image.
const std::vector<int>& MainToolBar() {
    static const std::vector<int> buttons{ID_FILE_NEW,   ID_FILE_OPEN, ID_FILE_SAVE, ID_SEPARATOR,
                                          ID_RUN_SERVER, ID_SEPARATOR, ID_APP_ABOUT};
    return buttons;
}

// Keys are unique here but commands are not: Ctrl+C and Ctrl+Insert both give ID_EDIT_COPY, so a
// search by command can match twice.
const std::vector<Accelerator>& MainAccelerators() {
    static const std::vector<Accelerator> table{
        {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},        {Qt::CTRL | Qt::Key_N, ID_FILE_NEW},
        {Qt::CTRL | Qt::Key_O, ID_FILE_OPEN},        {Qt::CTRL | Qt::Key_P, ID_FILE_PRINT},
        {Qt::CTRL | Qt::Key_R, ID_FILE_RUN},         {Qt::CTRL | Qt::Key_S, ID_FILE_SAVE},
        {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},       {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO},
        {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},   {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
        {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},      {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},
        {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE}, {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
        {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},
    };
    return table;
}
