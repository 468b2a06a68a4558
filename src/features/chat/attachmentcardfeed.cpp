/*
 * Keeps at most one progress subscription open for a card and passes its values on as fractions.
 * follow() runs at construction and after every input or state change of the card; it derives the
 * kind of progress and the attachment key, and replaces the subscription only when one of them
 * differs. Values set on the card can raise its change signals and so lead back into follow(),
 * which then finds nothing new to do.
 */
#include "features/chat/attachmentcardfeed.h"

#include "features/media/attachmentcardviewmodel.h"
#include "providers/roomproviders.h"

namespace varnesk {

namespace {

// As a download's fraction: none for a total below 1, else clamped to 0..1.
std::optional<double> fractionOf(const AttachmentTransferProgress &progress)
{
    // The download type is borrowed for its fraction(), so both directions share one rule: 50 of
    // 200 bytes gives 0.25.
    return AttachmentDownloadProgress{progress.roomId, progress.attachmentId, progress.transferredBytes,
                                      progress.totalBytes}
        .fraction();
}

} // namespace

// The card is the parent and deletes the feed with itself. The scope is kept by reference and has
// to outlive the feed.
AttachmentCardFeed::AttachmentCardFeed(ProviderContainer &scope, AttachmentCardViewModel *card)
    : QObject(card)
    , m_scope(scope)
    , m_card(card)
{
    connect(card, &AttachmentCardViewModel::inputChanged, this, &AttachmentCardFeed::follow);
    connect(card, &AttachmentCardViewModel::stateChanged, this, &AttachmentCardFeed::follow);
    follow();
}

void AttachmentCardFeed::follow()
{
    if (!m_card)
        return;
    Watch watch = Watch::none;
    // A download takes precedence when the card reports both; whose message it is matters for a
    // transfer only.
    if (m_card->downloadWatched())
        watch = Watch::download;
    else if (m_card->transferWatched())
        watch = m_card->isMine() ? Watch::upload : Watch::ownerReceive;
    const AttachmentProgressKey key{m_card->attachmentId(), m_card->roomId()};
    // A half-filled key names no attachment, so nothing is listened to until both ids are there.
    if (key.attachmentId.isEmpty() || key.roomId.isEmpty())
        watch = Watch::none;
    // Without this test each progress value that changes the card would end the subscription and
    // open another.
    if (watch == m_watch && key == m_key)
        return;
    // Set first: the first value arrives during listen() and changes the card again.
    m_watch = watch;
    m_key = key;
    // The old subscription ends before a new one starts, so progress of the previous attachment
    // cannot reach a card that now shows another.
    m_subscription = {};
    QPointer<AttachmentCardViewModel> card = m_card;
    switch (watch) {
    case Watch::none:
        break;
    case Watch::download:
        m_subscription = m_scope.listen<AsyncValue<AttachmentDownloadProgress>>(
            attachmentDownloadProgressProvider(key),
            [card](const auto &, const AsyncValue<AttachmentDownloadProgress> &progress) {
                // A loading or failed state carries no value and leaves the card's last progress
                // as it was.
                if (card && progress.hasValue())
                    card->setDownloadProgress(progress.value()->fraction());
            },
            true);
        break;
    case Watch::upload:
    case Watch::ownerReceive:
        m_subscription = m_scope.listen<AsyncValue<AttachmentTransferProgress>>(
            watch == Watch::upload ? attachmentUploadProgressProvider(key) : ownerAttachmentReceiveProgressProvider(key),
            [card](const auto &, const AsyncValue<AttachmentTransferProgress> &progress) {
                if (card && progress.hasValue())
                    card->setTransferProgress(fractionOf(*progress.value()));
            },
            true);
        break;
    }
}

} // namespace varnesk
