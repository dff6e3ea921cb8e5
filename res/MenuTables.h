#pragma once
// Menu 128, toolbar 128 and accelerator table 128 as data; the main frame builds its bars from
// them.

#include <QKeyCombination>
#include <QString>
#include <vector>

struct MenuEntry {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Command;
    QString caption; // "&" marks the mnemonic; the text after "\t" is the shortcut text shown
    int command = 0; // commands only
    std::vector<MenuEntry> items; // popups only
};

// The menu bar: "&File", then "&Help" with its "&Internet" submenu.
const std::vector<MenuEntry>& MainMenu();

// Toolbar buttons left to right; ID_SEPARATOR (0) is a separator. The n-th command uses the n-th
// image of bitmap 128.
const std::vector<int>& MainToolBar();

struct Accelerator {
    QKeyCombination keys;
    int command = 0;
};

// Every entry of the table, in resource order, with or without a handler in the tool.
const std::vector<Accelerator>& MainAccelerators();
