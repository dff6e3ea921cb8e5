#include "platform/MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

// Room a window manager's title bar takes besides the caption: the window icon and up to three
// buttons with their margins.
constexpr int kTitleBarExtras = 120;

// A Yes/No box has no way out but its two buttons: Esc and the close box do nothing. Qt would
// otherwise take them for No.
class AnswerRequired final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel))
            return true;
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int QtMessageBoxService::MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                    unsigned style) {
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    // Texts name files and values as they are: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (style & MB_ICONMASK) {
    case MB_ICONSTOP:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    if ((style & MB_TYPEMASK) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.installEventFilter(new AnswerRequired(&box));
    } else if ((style & MB_TYPEMASK) == MB_YESNOCANCEL) {
        // Esc and the close box are Cancel, as Qt takes them.
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Qt sizes the box to its text and leaves the caption only a little room, so a short message
    // under "Varnock Manager PYRELOK32" showed a cut caption. Boxes here show their whole
    // caption: title bars use a bold face.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont titleFont = box.font();
        titleFont.setBold(true);
        const int captionWidth =
            QFontMetrics(titleFont).horizontalAdvance(caption) + kTitleBarExtras;
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    const int answer = box.exec();
    switch (answer) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return DismissedAnswer(style);
    }
}
