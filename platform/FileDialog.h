#pragma once
// The common file dialog behind one seam.

#include <QString>

class QFileDialog;
class QRect;
class QWidget;

struct FileDialogRequest {
    bool openForm = true;         // false: the save form
    QString defaultExtension;     // added to a name typed without one, e.g. "cfg"
    QString initialFileName;      // may be empty
    QString filter;               // "Description|pattern|", one or more pairs
    QString initialDirectory;     // may be empty: the dialog's own choice
    bool overwritePrompt = false; // save form: ask before replacing an existing file
};

struct FileDialogResult {
    bool accepted = false;
    QString pathName; // full path of the chosen file
    QString fileName; // its name with extension, without directory
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    virtual FileDialogResult DoModal(QWidget* owner, const FileDialogRequest& request) = 0;
};

// Qt's own widget dialog, the same on every desktop.
class QtFileDialogService final : public FileDialogService {
public:
    FileDialogResult DoModal(QWidget* owner, const FileDialogRequest& request) override;
};

// Sizes Qt's dialog so that its name, size, type and date columns read whole, within
// `available` (the screen's area that panels leave free). The service does this to every dialog.
void fitFileDialog(QFileDialog& dialog, const QRect& available);

// "Desc|pat1;pat2|Desc2|pat|" -> Qt name filters "Desc (pat1 pat2)", keeping a description that
// already ends with its patterns in parentheses as it is.
QStringList nameFiltersFromPairs(const QString& filter);
