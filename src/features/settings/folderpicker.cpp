/*
 * Shows a folder dialog without blocking and returns the chosen path, or nothing when it is
 * cancelled. The dialog has no parent and deletes itself on closing.
 */
#include "features/settings/folderpicker.h"

#include "framework/async/signalwait.h"

#include <QFileDialog>

namespace varnesk {

QCoro::Task<std::optional<QString>> FolderPicker::pickFolder(std::optional<QString> start, QString acceptLabel)
{
    auto *dialog = new QFileDialog;
    // The dialog is gone by the time a queued wake-up runs: the pick is taken as it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setSupportedSchemes({QStringLiteral("file")});
    dialog->setWindowTitle(acceptLabel);
    dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    if (start)
        dialog->setDirectory(*start);
    // The wait is set up before open(), so the closing signal cannot be missed.
    auto closing = awaitSignal(dialog, &QDialog::finished, std::nullopt, [dialog](int result) {
        const QStringList picked = dialog->selectedFiles();
        return result == QDialog::Accepted && !picked.isEmpty() ? std::optional(picked.first()) : std::nullopt;
    });
    dialog->open();
    const auto picked = co_await std::move(closing);
    // The result is an optional inside an optional, and value_or flattens both empty levels into
    // nullopt.
    co_return picked.value_or(std::nullopt);
}

} // namespace varnesk
