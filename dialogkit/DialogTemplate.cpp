/*
 * Turns a dialog template into widgets for a host. The builder goes over the controls three times:
 * it first makes, places and records the widgets, then ties labels to the controls they name, then
 * chains the tab order. The later passes work on the records of the first, so a label may come
 * before its control in the template. The caller's factory is asked before the default widgets,
 * and a control that neither makes is left out.
 */
#include "dialogkit/DialogTemplate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <limits>

QWidget* BuiltDialog::item(int id) const {
    for (const BuiltControl& c : controls)
        if (c.control->id == id)
            return c.widget;
    return nullptr;
}

void selectAllFromStart(QLineEdit* edit) {
    // For "-50" the selection starts at 3 and runs 3 characters back, to 0.
    const auto length = static_cast<int>(edit->text().size());
    edit->setSelection(length, -length); // the cursor ends at the start
}

namespace {

// Qt selects an edit box's text when the keyboard enters it, leaving the cursor, and so the
// view, at the end: "-2147483648" would read "147483648" in a box too narrow for it.
class EditBox final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override {
        // The base class goes first because it makes the selection tested below; a partial
        // selection is left as it is.
        QLineEdit::focusInEvent(event);
        const Qt::FocusReason reason = event->reason();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
             reason == Qt::ShortcutFocusReason) &&
            selectedText() == text())
            selectAllFromStart(this);
    }
};

QWidget* makeDefaultWidget(const ControlTemplate& c, QWidget* parent, const ImageLoader& images) {
    switch (c.kind) {
    case ControlKind::Label:
    case ControlKind::CentredLabel: {
        auto* label = new QLabel(c.text, parent);
        label->setAlignment((c.kind == ControlKind::Label ? Qt::AlignLeft : Qt::AlignHCenter) |
                            Qt::AlignVCenter);
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    case ControlKind::Edit:
    case ControlKind::PasswordEdit: {
        auto* edit = new EditBox(parent);
        // Without this QLineEdit cuts its text at 32767 characters.
        edit->setMaxLength(std::numeric_limits<int>::max()); // no limit of the box's own
        if (c.kind == ControlKind::PasswordEdit)
            edit->setEchoMode(QLineEdit::Password);
        return edit;
    }
    case ControlKind::DropList: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        combo->addItems(c.items); // before any exchange, and before anyone listens
        return combo;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(parent);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(c.text, parent);
        if (c.kind == ControlKind::DefPushButton) {
            button->setDefault(true);
            button->setAutoDefault(true);
        }
        return button;
    }
    case ControlKind::Picture: {
        auto* picture = new QLabel(parent);
        // Calling an empty std::function throws, so without a loader the label gets no image.
        if (images)
            picture->setPixmap(images(c.resource));
        if (c.sunken)
            picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return picture;
    }
    case ControlKind::Custom:
        break;
    }
    // A Custom control has no default widget: null makes buildDialog skip it.
    return nullptr;
}

} // namespace

BuiltDialog buildDialog(const DialogTemplate& tmpl, QWidget* host, const QFont& font,
                        const ControlFactory& factory, const ImageLoader& images) {
    return buildDialog(tmpl, host, dialogBaseUnits(font), font, factory, images);
}

BuiltDialog buildDialog(const DialogTemplate& tmpl, QWidget* host, DialogBaseUnits base,
                        const QFont& font, const ControlFactory& factory,
                        const ImageLoader& images) {
    BuiltDialog built;
    built.base = base;
    built.size = mapDialogSize(tmpl.size, built.base);
    for (const ControlTemplate& c : tmpl.controls) {
        QWidget* widget = factory ? factory(c, host) : nullptr;
        if (!widget)
            widget = makeDefaultWidget(c, host, images);
        if (!widget)
            continue;
        widget->setFont(font);
        QRect rect = mapDialogRect(c.rect, built.base);
        // 12 units are 24 pixels at a base height of 16. Measured from y 0, the height does not
        // vary with the rounding of the list's own position.
        if (c.kind == ControlKind::DropList) {
            // The template height is the open list's; the closed box is one edit row high.
            rect.setHeight(mapDialogRect(QRect(0, 0, 0, 12), built.base).height());
        } else if (c.kind == ControlKind::Picture && !widget->sizeHint().isEmpty()) {
            rect.setSize(widget->sizeHint()); // a picture takes the size of its image
        }
        widget->setGeometry(rect);
        // Id 1001 gives "ctl1001", a name findChild can look up.
        widget->setObjectName(QStringLiteral("ctl%1").arg(c.id));
        // The record points into tmpl.controls, so the template must outlive the result and its
        // vector must not change while item() is in use.
        built.controls.push_back({&c, widget});
    }
    // Labels name their controls, for screen readers and for tests.
    for (const BuiltControl& b : built.controls) {
        // 0 stands for no buddy, so a control with id 0 cannot be named this way.
        if (b.control->buddy == 0)
            continue;
        if (QWidget* target = built.item(b.control->buddy)) {
            target->setAccessibleName(b.control->text);
            // The buddy link lets a mnemonic in the label move the focus to the control; a
            // factory's widget that is no QLabel gives only the accessible name.
            if (auto* label = qobject_cast<QLabel*>(b.widget))
                label->setBuddy(target);
        }
    }
    QWidget* previous = nullptr;
    for (const BuiltControl& b : built.controls) {
        // Widgets that take no focus are passed over, so an edit box, a label and a second edit
        // box chain the two boxes directly.
        if (b.widget->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, b.widget);
        previous = b.widget;
    }
    return built;
}
