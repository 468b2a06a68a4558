/*
 * Turns the plain state of an attachment into what its card shows and does, and into its texts and
 * sizes. decideAttachmentCard() picks the presentation, the tap, the menu and the progress flags;
 * the text functions put that decision or a progress fraction into words. Nothing here keeps state
 * or looks at the disk: whether the local file exists comes in as an input, so equal inputs give
 * equal decisions.
 */
#include "features/media/attachmentcardrules.h"

#include "core/filekinds.h"
#include "features/common/bytetext.h"
#include "gen/texts.h"
#include "i18n/translations.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

std::optional<TextKey> statusOf(const AttachmentCardInput &input)
{
    // There is no default label, so a compiler can warn when a new state is not handled; the
    // return after the switch covers values outside the enumerators.
    switch (input.transferState) {
    case AttachmentTransferState::Pending:
        return TextKey::chatTapToDownload;
    case AttachmentTransferState::Uploading:
        return TextKey::chatUploading;
    case AttachmentTransferState::Ready:
        return input.localPath ? TextKey::chatReceived : TextKey::chatArrivedAtHost;
    case AttachmentTransferState::Failed:
        return TextKey::chatDownloadFailedRetry;
    }
    return std::nullopt;
}

QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

AttachmentCardDecision decideAttachmentCard(const AttachmentCardInput &input)
{
    AttachmentCardDecision d;
    const bool uploading = input.transferState == AttachmentTransferState::Uploading;
    // This goes by the path alone, not by fileExists. A failed transfer without a path still needs
    // a download, but gets no progress row below, so that its retry status stays visible.
    d.needsDownload = !input.localPath && !uploading;
    d.watchesTransfer = uploading;
    d.showDownloadProgress = d.needsDownload
        && (input.downloading || input.downloadProgressPresent)
        && input.transferState != AttachmentTransferState::Failed;
    d.showTransferProgress = uploading;
    d.direction = input.isMine ? TransferDirection::Sending : TransferDirection::Receiving;
    d.status = statusOf(input);

    const bool image = isImageFile(input.fileName);
    // Only an image whose file is present is shown as a picture. Any other image falls through to
    // the file card at the end.
    if (image && input.localPath && input.fileExists) {
        d.presentation = input.imageOnly ? AttachmentPresentation::ImageOnly
                                         : AttachmentPresentation::ImageUnderText;
        d.tap = AttachmentTapAction::Preview;
        d.actionPath = input.localPath;
        d.menu = {AttachmentMenuAction::CopyImage, AttachmentMenuAction::RevealInFolder};
        return d;
    }
    if (isVideoFile(input.fileName)) {
        d.presentation = AttachmentPresentation::Video;
        d.status.reset();
        if (input.fileExists && input.localPath) {
            d.actionPath = input.localPath;
            d.tap = AttachmentTapAction::OpenVideo;
            d.menu = {AttachmentMenuAction::RevealInFolder};
        } else if (d.needsDownload) {
            d.tap = AttachmentTapAction::Download;
        }
        return d;
    }
    d.presentation = AttachmentPresentation::File;
    if (input.localPath) {
        d.tap = AttachmentTapAction::RevealInFolder;
        d.actionPath = input.localPath;
        if (image)
            d.menu.append(AttachmentMenuAction::CopyImage);
        d.menu.append(AttachmentMenuAction::RevealInFolder);
    } else {
        d.tap = AttachmentTapAction::Download;
    }
    return d;
}

std::optional<QString> formatAttachmentDuration(std::optional<qint64> ms)
{
    if (!ms || *ms <= 0)
        return std::nullopt;
    const qint64 seconds = *ms / 1000;
    // 3725000 ms are 3725 s: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so "01:02:05".
    // Milliseconds are cut off, so 999 ms gives "00:00:00", and from 100 hours on the first part
    // has three digits.
    return twoDigits(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) + u':'
        + twoDigits(seconds % 60);
}

// For example 0.375 gives 37.5 and so 38. The range is not limited here; progressFraction() does
// that.
int attachmentPercent(double fraction)
{
    // std::round rounds halves away from zero.
    return int(std::round(fraction * 100));
}

QSize attachmentBoxSize(AttachmentPresentation presentation, QSize imageSize, bool broken)
{
    if (presentation != AttachmentPresentation::ImageOnly
        && presentation != AttachmentPresentation::ImageUnderText)
        return {0, 0};
    if (broken)
        return {120, 90};
    // Does not depend on the picture, so the bubble has its full size before the picture is
    // loaded.
    if (presentation == AttachmentPresentation::ImageOnly)
        return {220, 240};
    // Also keeps the divisions below from dividing by zero.
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return {0, 0};
    // The smaller ratio keeps both sides within the limits: 1000 x 500 gives 0.22 and 0.36, so
    // 0.22 and a box of 220 x 110. The ratio may be above 1, so a small picture is enlarged.
    const double fit = std::min(220.0 / imageSize.width(), 180.0 / imageSize.height());
    return {int(std::floor(imageSize.width() * fit + 0.5)), int(std::floor(imageSize.height() * fit + 0.5))};
}

int attachmentImageRadius(AttachmentPresentation presentation)
{
    return presentation == AttachmentPresentation::ImageOnly ? 12 : 8;
}

std::optional<double> progressFraction(qint64 done, qint64 total)
{
    if (total < 1)
        return std::nullopt;
    // A count past the total, such as 120 of 100, stays at 1.
    return std::clamp(double(done) / double(total), 0.0, 1.0);
}

QString downloadProgressText(const Translations &texts, std::optional<double> fraction)
{
    if (!fraction)
        return texts.text(TextKey::chatDownloading);
    return texts::chatDownloadingPercent(texts, QString::number(attachmentPercent(*fraction)));
}

QString transferProgressText(const Translations &texts, TransferDirection direction,
                             std::optional<double> fraction)
{
    const bool sending = direction == TransferDirection::Sending;
    if (!fraction)
        return texts.text(sending ? TextKey::chatSending : TextKey::chatReceiving);
    const QString percent = QString::number(attachmentPercent(*fraction));
    return sending ? texts::chatSendingPercent(texts, percent)
                   : texts::chatReceivingPercent(texts, percent);
}

QString attachmentInfoText(const Translations &texts, const AttachmentCardDecision &decision,
                           qint64 size, std::optional<qint64> durationMs)
{
    QString text = formatByteSize(size);
    // A video has its duration where other cards have the status; without a usable duration the
    // size stands alone.
    if (decision.presentation == AttachmentPresentation::Video) {
        if (const auto duration = formatAttachmentDuration(durationMs))
            text += u" · "_s + *duration;
        return text;
    }
    if (decision.status)
        text += u" · "_s + texts.text(*decision.status);
    return text;
}

} // namespace varnesk
