#pragma once
// The string table.

#include <QString>

// The string with that id; empty when the table has none (as for the web links without a
// prompt). Command prompts carry their tooltip after a "\n".
QString LoadString(int id);

// The status-bar prompt of a command (the part before "\n") and its tooltip (the part after it,
// empty when there is none).
QString PromptOf(int commandId);
QString TooltipOf(int commandId);

// The main window's title: after start-up and Open "Varnock Manager PYRELOK32 - [<name>]" (at
// start-up the name is "Untitled", string 61443), after Save and Save As
// "Varnock Manager Pyrelok32 [<name>]".
enum class TitleAfter { StartOrOpen, Save };
QString MainWindowTitle(TitleAfter after, const QString& fileName);
