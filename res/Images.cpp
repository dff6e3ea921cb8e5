#include "res/Images.h"

#include "res/resource.h"

#include <QString>

// The resources live in a static library: nothing else references their object file, so the
// linker would drop it unless its initialiser is called by name. Q_INIT_RESOURCE declares that
// initialiser in the enclosing namespace, so this stays at global scope.
static void ensureImagesRegistered() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)registered;
}

namespace {

QString bitmapPath(int id) {
    switch (id) {
    case IDR_MAINFRAME:
        return QStringLiteral(":/images/toolbar.png");
    case IDB_SPLASH:
        return QStringLiteral(":/images/splash.png");
    case IDB_ABOUT:
        return QStringLiteral(":/images/about.png");
    default:
        return {};
    }
}

} // namespace

QPixmap LoadBitmap(int id) {
    ensureImagesRegistered();
    const QString path = bitmapPath(id);
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

QIcon LoadAppIcon() {
    ensureImagesRegistered();
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/images/icon%1.png").arg(size), QSize(size, size));
    return icon;
}
