/*
 * Holds the program's texts in one hash from id to string and answers lookups from it. LoadString
 * is the single way in; PromptOf and TooltipOf call it and split the result at its first line
 * break. An id without an entry therefore gives an empty string from all three, with no error
 * raised. MainWindowTitle stands apart: it builds its text from its own literals and does not
 * consult the table.
 */
#include "res/Strings.h"

#include "config/ConfigRules.h"
#include "res/resource.h"

#include <QHash>

namespace {

// Built on the first lookup and constant afterwards. Each id may appear once only, since a hash
// keeps a single value per key.
const QHash<int, QString>& table() {
    // The IDR_MAINFRAME entry is seven fields split by line breaks, and a field is known by its
    // position, so the empty ones must stay. Where a message has both %1 and %2, fill them with
    // one arg(a, b) call: with chained calls, a %2 inside a file name would be replaced too.
    static const QHash<int, QString> strings{
        {IDR_MAINFRAME,
         QStringLiteral("Pyrelok32\n\nPyrelo\n\n\nPyrelok32.Document\nPyrelo Document")},
        {AFX_IDS_APP_TITLE, QStringLiteral("Pyrelok32")},
        {AFX_IDS_IDLEMESSAGE, QStringLiteral("Ready")},
        {AFX_IDS_UNTITLED, QStringLiteral("Untitled")},
        {AFX_IDP_FAILED_TO_CREATE_DOC, QStringLiteral("Failed to create empty document.")},
        {AFX_IDP_PARSE_INT, QString::fromLatin1(kIntegerRefusal)},
        // The range refusal is the record's own rule text; its %1 and %2 suit QString::arg.
        {AFX_IDP_PARSE_INT_RANGE, QString::fromLatin1(kRangeRefusalTemplate)},
        {IDP_UNREG_DONE, QStringLiteral("System registry entries have been removed and the INI "
                                        "file (if any) was deleted.")},
        {IDP_FILE_NOT_FOUND, QStringLiteral("Cannot open %1.\nThe file does not exist.")},
        {IDP_FILE_UNREADABLE, QStringLiteral("Cannot open %1.\nThe file cannot be read.")},
        {IDS_OWN_CAPTION, QStringLiteral("Varnock Manager PYRELOK32")},
        // %1 the file, %2 one line per field.
        {IDP_FILE_CHANGED_KEYS,
         QStringLiteral("%1\nAnother program has changed this file since it was opened or saved, "
                        "in fields that you have changed too:\n\n%2\n\nSave the values on the "
                        "form?\nYes saves them. No takes the file's values for these fields. "
                        "Cancel saves nothing.")},
        {IDP_FILE_DELETED,
         QStringLiteral("%1\nAnother program has deleted this file since it was opened or saved."
                        "\n\nSave the values on the form to it again?")},
        {IDP_FILE_REPLACED,
         QStringLiteral("%1\nAnother program has put a different file in the place of this one "
                        "since it was opened or saved.\n\nSave the values on the form over it?"
                        "\nYes saves them. No shows the file's values instead. Cancel saves "
                        "nothing.")},
        {IDP_VALUES_OUT_OF_RANGE,
         QStringLiteral("%1\nThis file holds values that the form does not accept:\n\n%2")},
        {ID_INDICATOR_CAPS, QStringLiteral("CAP")},
        {ID_INDICATOR_NUM, QStringLiteral("NUM")},
        {ID_INDICATOR_SCRL, QStringLiteral("SCRL")},

        // Command prompts: status-bar text, then the tooltip after "\n".
        {ID_FILE_NEW, QStringLiteral("Create a new document\nNew")},
        {ID_FILE_OPEN, QStringLiteral("Open an existing document\nOpen")},
        {ID_FILE_SAVE, QStringLiteral("Save the active document\nSave")},
        {ID_FILE_SAVE_AS, QStringLiteral("Save the active document with a new name\nSave As")},
        {ID_APP_ABOUT,
         QStringLiteral("Display program information, version number and copyright\nAbout")},
        {ID_APP_EXIT, QStringLiteral("Quit the application; prompts to save documents\nExit")},
        {ID_RUN_SERVER, QStringLiteral("Start Varnock Dedicated Server")},
        {ID_FILE_RUN, QStringLiteral("Run Dedicated Server\nRun")},
        {ID_WEB_TUTORIAL, QStringLiteral("Tutorial written by Maren Tolliver")},

        // The About box's credit texts.
        {IDS_ABOUT_CREDITS, QStringLiteral("Program written by Corin Aldstrom\n"
                                           "Concept and design by Lysa Vantreck\n"
                                           "Additional programming by Tobin Hale\n"
                                           "\n"
                                           "Produced by the Emberline Group, 1998-99")},
        {IDS_ABOUT_IMAGES, QStringLiteral("Splash screen and other images by Wren Castellan\n"
                                          "Icon by Dario Pell\n"
                                          "\n"
                                          "\n"
                                          "Varnock 3 images are the property of the game's "
                                          "publisher.")},
        {IDS_ABOUT_THANKS, QStringLiteral("Special thanks to\n"
                                          "\n"
                                          "Anja Morrow\n"
                                          "Brill Okafor\n"
                                          "Cass Dunleavy\n"
                                          "Emeric Sato\n"
                                          "Juno Halvorsen")},
    };
    return strings;
}

} // namespace

QString LoadString(int id) {
    // For an unknown id, value() returns a default-made QString and, unlike operator[] on a
    // mutable hash, adds no entry.
    return table().value(id);
}

// Field 0 is everything before the first line break, or the whole text when there is none:
// ID_RUN_SERVER gives "Start Varnock Dedicated Server". This is meant for command ids; a message
// that spans several lines would lose all but its first.
QString PromptOf(int commandId) {
    return LoadString(commandId).section(QLatin1Char('\n'), 0, 0);
}

QString TooltipOf(int commandId) {
    const QString text = LoadString(commandId);
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    // In "Create a new document\nNew" the break is at index 21, so the tooltip is the text from 22
    // on, "New". Without a break the result is empty rather than the prompt again, as for
    // ID_RUN_SERVER and ID_WEB_TUTORIAL. Later breaks, if a text had them, would stay in the
    // tooltip.
    return newline < 0 ? QString() : text.mid(newline + 1);
}

// The name goes between the brackets exactly as given, so the caller decides whether it is a bare
// name or a path, and must pass the "Untitled" text itself.
QString MainWindowTitle(TitleAfter after, const QString& fileName) {
    // The two forms differ in the case of the program's name and in the dash: "a.cfg" gives
    // "Varnock Manager Pyrelok32 [a.cfg]" after a save and "Varnock Manager PYRELOK32 - [a.cfg]"
    // otherwise. Changing IDS_OWN_CAPTION alters neither.
    if (after == TitleAfter::Save)
        return QStringLiteral("Varnock Manager Pyrelok32 [") + fileName + QLatin1Char(']');
    return QStringLiteral("Varnock Manager PYRELOK32 - [") + fileName + QLatin1Char(']');
}
