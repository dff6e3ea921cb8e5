#include "about/CTabStrip.h"

#include <QMouseEvent>
#include <QSignalBlocker>

CTabStrip::CTabStrip(QWidget* parent) : QTabBar(parent) {
    setDrawBase(false);
    setExpanding(false);
    connect(this, &QTabBar::currentChanged, this, &CTabStrip::onCurrentChanged);
}

void CTabStrip::restoreTabs(const QStringList& captions) {
    const QSignalBlocker blocker(this);
    while (count() > 0)
        removeTab(0);
    for (const QString& caption : captions)
        addTab(caption);
    setCurrentIndex(0);
}

void CTabStrip::mousePressEvent(QMouseEvent* event) {
    // QTabBar's own tabBarClicked comes before the selection moves; Click must come after it, so
    // the handler reads the new selection.
    const int tab = event->button() == Qt::LeftButton ? tabAt(event->position().toPoint()) : -1;
    m_inMousePress = true;
    QTabBar::mousePressEvent(event);
    m_inMousePress = false;
    if (tab >= 0)
        emit Click();
}

void CTabStrip::onCurrentChanged() {
    // Keys and the wheel move the selection too; the shown text must follow.
    if (!m_inMousePress)
        emit Click();
}
