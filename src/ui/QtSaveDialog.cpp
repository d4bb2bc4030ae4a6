#include "QtSaveDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

TQtSaveDialog::TQtSaveDialog(QWidget* parent) : Parent(parent) {}

bool TQtSaveDialog::Execute() {
    QFileDialog dialog(Parent ? Parent : QApplication::activeWindow(), Title);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!Filter.isEmpty())
        dialog.setNameFilter(Filter);

    // A proposed name without a folder goes into the folder of the previous
    // choice (the home folder at first).
    const QFileInfo proposed(FileName);
    QString folder = LastFolder.isEmpty() ? QDir::homePath() : LastFolder;
    if (!FileName.isEmpty() && proposed.isAbsolute())
        folder = proposed.absolutePath();
    dialog.setDirectory(folder);
    if (!FileName.isEmpty())
        dialog.selectFile(proposed.fileName());

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    FileName = chosen.first();
    // The dialog reads quotes in a typed name as a list of names ("a" "b")
    // and hands back a piece of it: a name the user typed with a quote is
    // taken whole, in the folder the dialog shows.
    const auto* typed = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (typed && typed->text().contains(u'"'))
        FileName = dialog.directory().absoluteFilePath(typed->text());
    LastFolder = QFileInfo(FileName).absolutePath();
    return true;
}
