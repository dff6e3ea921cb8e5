#pragma once
// CTabStrip: the About box's tab strip, a QTabBar that raises Click after every click
// on a tab (the selected one too) and after every selection change made another way.

#include <QTabBar>

class CTabStrip : public QTabBar {
    Q_OBJECT
public:
    explicit CTabStrip(QWidget* parent = nullptr);

    // Replaces the tabs with these captions and selects the first, without raising Click (the
    // state a freshly created control starts in).
    void restoreTabs(const QStringList& captions);

signals:
    // The current index is already the clicked tab's when this is raised.
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void onCurrentChanged();

    bool m_inMousePress = false;
};
