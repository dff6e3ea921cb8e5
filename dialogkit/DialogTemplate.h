#pragma once
// Dialog templates as data, and the one builder that turns them into widgets.

#include "dialogkit/DialogUnits.h"

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;
class QFont;
class QLineEdit;

enum class ControlKind {
    Label,        // static text, left-aligned, vertically centred
    CentredLabel, // static text, centred
    Edit,         // single-line edit box with a border; entered with Tab, it selects its text
                  // from the start (selectAllFromStart)
    PasswordEdit, // the same, showing mask characters
    DropList,     // drop-down list without an edit field; rect height is the drop height
    CheckBox,     // two-state check box without text of its own
    PushButton,
    DefPushButton, // the default button
    Picture,       // a static picture at its own size; `resource` names the image
    Custom,        // made by the caller's factory
};

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Label;
    QRect rect;             // x, y, width, height in dialog units
    QString text;           // caption or label text
    int buddy = 0;          // for a label: the id of the control it names (its accessible name)
    int resource = 0;       // for a picture: the image's resource id
    bool sunken = false;    // picture with a sunken edge
    bool vscroll = false;   // drop-down list with a vertical scroll bar
    QStringList items = {}; // a drop-down list's entries, added in this order when it is built
};

struct DialogTemplate {
    int id = 0;
    QString caption;
    QSize size;                            // dialog units
    std::vector<ControlTemplate> controls; // template order = tab order
};

struct BuiltControl {
    const ControlTemplate* control = nullptr;
    QWidget* widget = nullptr;
};

struct BuiltDialog {
    DialogBaseUnits base;
    QSize size; // the template's size in pixels
    std::vector<BuiltControl> controls;

    // The widget of the control with that id (the first one for repeated ids), or null.
    QWidget* item(int id) const;
};

// Makes a widget for a Custom control (or for any kind, to replace the default one); returns null
// to get the default widget.
using ControlFactory = std::function<QWidget*(const ControlTemplate&, QWidget* parent)>;
// Looks up the image of a Picture control.
using ImageLoader = std::function<QPixmap(int resource)>;

// Creates every control as a child of `host`, placed by the base units of `font` (the font the
// dialog is shown in), sets each label as its buddy's accessible name, and chains the tab
// order in template order.
BuiltDialog buildDialog(const DialogTemplate& tmpl, QWidget* host, const QFont& font,
                        const ControlFactory& factory = {}, const ImageLoader& images = {});
// The same, placed by `base` instead of the font's own base units: for a dialog whose layout does
// not depend on its font, which is then not measured (the first measure loads the font database).
BuiltDialog buildDialog(const DialogTemplate& tmpl, QWidget* host, DialogBaseUnits base,
                        const QFont& font, const ControlFactory& factory = {},
                        const ImageLoader& images = {});

// Selects the whole text of an edit box with the cursor at its start, so that a text longer
// than the box shows its first characters (a number its sign), not its last.
void selectAllFromStart(QLineEdit* edit);
