/*
 * Each template is built once, on the first call, and handed out by constant reference, which
 * stays valid until the program ends.
 */
#include "res/FrameTemplates.h"

#include "res/resource.h"

const DialogTemplate& FormTemplate() {
    static const DialogTemplate form{IDD_PYRELOK32_FORM, {}, QSize(231, 142), {}};
    return form;
}

const DialogTemplate& SplashTemplate() {
    static const DialogTemplate splash{
        IDD_SPLASH,
        {},
        QSize(281, 162),
        {{IDC_STATIC, ControlKind::Picture, QRect(0, 0, 331, 177), {}, 0, IDB_SPLASH}},
    };
    return splash;
}
