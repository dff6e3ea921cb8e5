#include "platform/MessageBox.h"

#include <QMessageBox>

int QtMessageBoxService::MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                    unsigned style) {
    QMessageBox box(owner);
    box.setWindowTitle(caption);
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
        // Esc is not a way out of a Yes/No box, as on the platform the tool was made for.
        box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    } else {
        box.setStandardButtons(QMessageBox::Ok);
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
    default:
        return (style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    }
}
