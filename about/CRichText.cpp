/*
 * Shows one plain text at a time, each replacing the last.
 */
#include "about/CRichText.h"

CRichText::CRichText(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
}

void CRichText::setText(const QString& text) {
    setPlainText(text);
}

void CRichText::Refresh() {
    // Queues a paint of the viewport, where the text is drawn.
    viewport()->update();
}
