#pragma once
// CRichText: the About box's text, a read-only multi-line text box that takes a
// plain text and a repaint request.

#include <QPlainTextEdit>

class CRichText : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CRichText(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return toPlainText(); }

    // Asks the box to repaint itself.
    void Refresh();
};
