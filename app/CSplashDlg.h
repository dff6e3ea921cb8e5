#pragma once
// CSplashDlg: the splash, a frameless, ownerless window on template 146
// showing bitmap 140, centred on the screen and not kept on top.

#include <QDialog>

class CSplashDlg : public QDialog {
    Q_OBJECT
public:
    CSplashDlg();

    // Shows the window and handles events until it is on the screen (at most `maxWaitMs`), so
    // that it is painted before the caller blocks.
    void ShowAndPaint(int maxWaitMs = 1000);
};

// Shows `window` and handles events until its native window is exposed, at most `maxWaitMs`.
void ShowAndWaitExposed(QWidget* window, int maxWaitMs = 1000);
