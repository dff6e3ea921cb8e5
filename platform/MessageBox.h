#pragma once
// Modal message boxes behind one seam, so handlers can be driven headless.

#include <QString>

class QWidget;

// Style bits: one button set (MB_TYPEMASK) ORed with one icon (MB_ICONMASK). They keep the Win32
// message-box names and values, so a handler's call reads as the system's own.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_TYPEMASK = 0x0F;
inline constexpr unsigned MB_ICONMASK = 0xF0;

// Results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// What a box of `style` answers when it is closed without a button (Esc, the close box): the
// answer that changes nothing.
constexpr int DismissedAnswer(unsigned style) {
    switch (style & MB_TYPEMASK) {
    case MB_YESNO:
        return IDNO;
    case MB_YESNOCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows a modal box owned by `owner` (may be null) and returns the button pressed.
    virtual int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                           unsigned style) = 0;
};

// The real boxes (QMessageBox).
class QtMessageBoxService final : public MessageBoxService {
public:
    int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                   unsigned style) override;
};
