#include "features/chat/filepicker.h"

#include "framework/async/signalwait.h"

#include <QFileDialog>

namespace varnesk {

QCoro::Task<std::optional<QList<QUrl>>> FilePicker::pickFiles()
{
    auto *dialog = new QFileDialog;
    // The dialog is gone by the time a queued wake-up runs: the pick is taken as it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setSupportedSchemes({QStringLiteral("file")});
    auto closing = awaitSignal(dialog, &QDialog::finished, std::nullopt, [dialog](int result) {
        return result == QDialog::Accepted ? std::optional(dialog->selectedUrls()) : std::nullopt;
    });
    dialog->open();
    const auto picked = co_await std::move(closing);
    co_return picked.value_or(std::nullopt);
}

} // namespace varnesk
