#include "platform/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTreeView>

namespace {

// In average characters and lines of the dialog's font: room for the places list, a name column
// and "1023.5 KiB", "DOS/Windows executable" and a date with seconds.
constexpr int kDialogColumns = 110;
constexpr int kDialogLines = 30;
// What a window manager's frame and title bar may add around the dialog.
constexpr int kFrameAllowance = 48;

QRect availableAreaFor(const QWidget* owner) {
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

void fitFileDialog(QFileDialog& dialog, const QRect& available) {
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Qt opens the columns at fixed widths that cut a size or a type in the middle
        // ("359…tes"): the others take what their texts need and the name the rest.
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    const QFontMetrics metrics = dialog.fontMetrics();
    QSize size(metrics.averageCharWidth() * kDialogColumns, metrics.lineSpacing() * kDialogLines);
    if (available.isValid())
        size = size.boundedTo(available.size() - QSize(kFrameAllowance, kFrameAllowance));
    dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
}

QStringList nameFiltersFromPairs(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        if (description.isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString suffix = QStringLiteral("(%1)").arg(patterns);
        filters << (description.endsWith(suffix) ? description : description + ' ' + suffix);
    }
    return filters;
}

FileDialogResult QtFileDialogService::DoModal(QWidget* owner, const FileDialogRequest& request) {
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.openForm ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // The open form accepts a name that does not exist yet, as a common file dialog without flags
    // does.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.openForm && !request.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = nameFiltersFromPairs(request.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(request.defaultExtension);
    if (!request.initialDirectory.isEmpty())
        dialog.setDirectory(request.initialDirectory);
    // Qt's dialog reads double quotes in the typed name as a list of several files and then
    // takes one of them, so a name with quotes would be saved somewhere else: no quotes.
    QString initialName = request.initialFileName;
    initialName.remove(QLatin1Char('"'));
    if (!initialName.isEmpty())
        dialog.selectFile(initialName);
    if (auto* nameEdit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        nameEdit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[^\"]*")), nameEdit));

    fitFileDialog(dialog, availableAreaFor(owner));

    FileDialogResult result;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return result;
    result.accepted = true;
    result.pathName = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    result.fileName = QFileInfo(result.pathName).fileName();
    return result;
}
