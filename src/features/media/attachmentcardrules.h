#pragma once

#include "db/roomenums.h"
#include "gen/textkeys.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace varnesk {

class Translations;

enum class AttachmentPresentation { ImageOnly, ImageUnderText, Video, File };
enum class AttachmentTapAction { Nothing, Preview, OpenVideo, Download, RevealInFolder };
enum class AttachmentMenuAction { CopyImage, RevealInFolder };
enum class TransferDirection { Sending, Receiving };

// What decides a card, as plain values: the attachment, the card's own state and whether a
// download progress event has arrived.
struct AttachmentCardInput
{
    QString fileName;
    std::optional<QString> localPath;
    bool fileExists = false;
    AttachmentTransferState transferState = AttachmentTransferState::Pending;
    bool isMine = false;
    bool imageOnly = false;
    bool downloading = false;
    bool downloadProgressPresent = false;
    std::optional<qint64> durationMs;
};

struct AttachmentCardDecision
{
    AttachmentPresentation presentation = AttachmentPresentation::File;
    // Which progress the card follows: download progress only while it needs a download,
    // transfer progress only while uploading.
    bool needsDownload = false;
    bool watchesTransfer = false;
    // The second line's content: a download row, a transfer row, else the info text.
    bool showDownloadProgress = false;
    bool showTransferProgress = false;
    TransferDirection direction = TransferDirection::Receiving;
    // The status after the size; the video row shows none.
    std::optional<TextKey> status;
    AttachmentTapAction tap = AttachmentTapAction::Nothing;
    // The path the tap and the menu act on; the menu is offered only with one.
    std::optional<QString> actionPath;
    QList<AttachmentMenuAction> menu;

    bool operator==(const AttachmentCardDecision &) const = default;
};

AttachmentCardDecision decideAttachmentCard(const AttachmentCardInput &input);

// "HH:MM:SS", or none for no duration or one of 0 ms or less.
std::optional<QString> formatAttachmentDuration(std::optional<qint64> ms);
// The fraction as a whole percentage, halves away from zero.
int attachmentPercent(double fraction);

// Second-line texts: the download row, the transfer row, and the size with the status.
QString downloadProgressText(const Translations &texts, std::optional<double> fraction);
QString transferProgressText(const Translations &texts, TransferDirection direction,
                             std::optional<double> fraction);
QString attachmentInfoText(const Translations &texts, const AttachmentCardDecision &decision,
                           qint64 size, std::optional<qint64> durationMs);

// The box an image card takes for its picture's size (empty while none is loaded): the image-only
// bubble fills 220 x 240 and crops; under a text the picture keeps its proportions within
// 220 x 180; a picture that fails to load leaves a 120 x 90 placeholder. Other cards have none.
QSize attachmentBoxSize(AttachmentPresentation presentation, QSize imageSize, bool broken);
// The corner radius of an image card's picture.
int attachmentImageRadius(AttachmentPresentation presentation);

// The fraction of a progress: none for a total below 1, else clamped to 0..1.
std::optional<double> progressFraction(qint64 done, qint64 total);

} // namespace varnesk
