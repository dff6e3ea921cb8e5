#include "app/CSplashDlg.h"

#include "res/FrameTemplates.h"
#include "res/Images.h"
#include "res/resource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

CSplashDlg::CSplashDlg() : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("splash"));
    // The template was laid out for a font we do not have; the bitmap is meant to fill the
    // window exactly, from its top-left corner, so the window takes the picture's size and the
    // font's units do not matter: one unit to the pixel, and the font is not measured, so that
    // the font database is loaded while the splash is up, not before.
    const BuiltDialog built =
        buildDialog(SplashTemplate(), this, DialogBaseUnits{4, 8}, font(), {}, LoadBitmap);
    QSize size = built.size;
    if (QWidget* picture = built.item(IDC_STATIC); picture && !picture->sizeHint().isEmpty())
        size = picture->sizeHint();
    setFixedSize(size);
    setSizeGripEnabled(false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - size.width()) / 2,
             area.y() + (area.height() - size.height()) / 2);
    }
}

void CSplashDlg::ShowAndPaint(int maxWaitMs) {
    ShowAndWaitExposed(this, maxWaitMs);
}

void ShowAndWaitExposed(QWidget* window, int maxWaitMs) {
    window->show();
    QElapsedTimer waited;
    waited.start();
    // A window closed meanwhile will never be exposed: stop waiting for it.
    while (window->isVisible() &&
           !(window->windowHandle() && window->windowHandle()->isExposed()) &&
           waited.elapsed() < maxWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more round so that the first paint after the exposure is done too.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
