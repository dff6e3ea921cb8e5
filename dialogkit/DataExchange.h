#pragma once
// The data exchange between a page's controls and its data members, and the page base class
// that runs it. The value rules are the configuration core's.
//
// Text in the members is Windows-1252 bytes; the controls hold QString. Every conversion goes
// through fromWindows1252 / toWindows1252 below.

#include "dialogkit/DialogTemplate.h"

#include <QValidator>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

class MessageBoxService;

// Every byte has a character: the 27 of 0x80..0x9F that Windows-1252 defines map to theirs, the
// five it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the control character of the same
// number, as the system's own conversion does. So any bytes survive a trip through a control.
QString fromWindows1252(const std::string& bytes);
// Null when the text holds a character that Windows-1252 has no byte for.
std::optional<std::string> toWindows1252(const QString& text);
bool isWindows1252(QChar c);

// Keeps a single-line box to what the record can hold: refuses an edit that brings in a
// character without a Windows-1252 byte, and keeps only the first line of inserted text with
// line breaks (a native single-line box does the same on paste).
class Windows1252LineValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

class CPropertyPage;

// Direction of one exchange, the control last touched, and whether a binding failed (the bindings
// after a failure do nothing: the first refusal ends the exchange).
class CDataExchange {
public:
    CDataExchange(CPropertyPage* page, bool saveAndValidate)
        : m_pDlgWnd(page), m_bSaveAndValidate(saveAndValidate) {}

    // The control with `id`, remembered as the one the next failure points to.
    QWidget* PrepareCtrl(int id);
    QWidget* PrepareEditCtrl(int id);
    // Shows `message` (exclamation icon, application title as caption), then gives the last
    // edit box the focus with its whole text selected from its start, and ends the exchange.
    void Fail(const QString& message);
    bool failed() const { return m_failed; }

    CPropertyPage* const m_pDlgWnd;
    const bool m_bSaveAndValidate; // true: controls to members, with validation
    QWidget* m_lastControl = nullptr;

private:
    bool m_failed = false;
};

// Text box <-> text member (Windows-1252 bytes). Never fails.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// Integer box <-> 32-bit member: signed decimal out, the integer text rule in (the member is left
// unchanged on refusal, "Please enter an integer.").
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, long& value);
// Drop-down list <-> 0-based position of the selected entry. Never fails.
void DDX_CBIndex(CDataExchange* pDX, int id, std::int32_t& index);
// Check box <-> flag: a flag outside 0..2 is first set to 0; 0 shows clear, 1 and 2 set. Stores
// 1 or 0. Never fails.
void DDX_Check(CDataExchange* pDX, int id, std::int32_t& value);
// Right after the integer DDX_Text of the same member: refuses a value outside [minVal, maxVal]
// with "Please enter an integer between %1 and %2."; the value stays in the member.
void DDV_MinMaxInt(CDataExchange* pDX, std::int32_t value, std::int32_t minVal,
                   std::int32_t maxVal);

// CPropertyPage: a property page, a QWidget whose controls come from a dialog
// template the first time it is shown, and which meets its members only through DoDataExchange.
class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyPage(const DialogTemplate& tmpl, QWidget* parent = nullptr);

    QString caption() const { return m_template.caption; }
    // The caption of the exchange's message boxes (the application's title); the refusals are
    // the record's rules' own texts.
    void setMessageCaption(const QString& caption) { m_messageCaption = caption; }
    QString messageCaption() const { return m_messageCaption; }
    void setMessageBoxService(MessageBoxService* service) { m_messageBox = service; }
    MessageBoxService* messageBoxService() const { return m_messageBox; }

    // Creates the controls (list entries included), runs OnInitDialog and the exchange to the
    // controls. Does nothing the second time.
    void Create();
    bool isCreated() const { return m_created; }

    // Runs DoDataExchange in one direction; false when a binding failed (the user has been told).
    // Notifications raised by the controls meanwhile are dropped.
    bool UpdateData(bool saveAndValidate = true);
    // The page is shown again: the controls take the members.
    virtual bool OnSetActive();
    // The page is being left: the members take the controls, with validation. False refuses it.
    virtual bool OnKillActive();

    QWidget* GetDlgItem(int id) const { return m_built.item(id); }
    // The first control in tab order that takes the keyboard focus, or null.
    QWidget* firstTabStop() const;
    // The template's size in the dialog font, known before the controls exist.
    QSize sizeHint() const override;
    bool isExchanging() const { return m_exchanging; }
    // The controls the user has changed (as onControlChanged tells) since the last
    // ForgetUserChanges, even where the change restored the earlier value.
    const std::set<int>& UserChangedControls() const { return m_userChanged; }
    void ForgetUserChanges() { m_userChanged.clear(); }

protected:
    virtual void DoDataExchange(CDataExchange* pDX) = 0;
    // After the controls exist, before the first exchange.
    virtual void OnInitDialog() {}
    // Calls `handler` on each user change of control `id` (text edited, selection changed, box
    // clicked), never for a change an exchange makes.
    void onControlChanged(int id, const std::function<void()>& handler);

private:
    const DialogTemplate& m_template;
    BuiltDialog m_built;
    QString m_messageCaption;
    MessageBoxService* m_messageBox = nullptr;
    bool m_created = false;
    bool m_exchanging = false;
    std::set<int> m_userChanged;
};
