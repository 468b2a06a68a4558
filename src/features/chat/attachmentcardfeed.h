#pragma once

#include "framework/provider/providercontainer.h"
#include "models/group/state/roomstate.h"

#include <QObject>
#include <QPointer>

namespace varnesk {

class AttachmentCardViewModel;

// Feeds one card the progress it needs, while it needs it: the download's while the attachment
// has to be fetched, and while it is uploading the upload's (this device sending) or the
// owner's receive (another member sending to this owner). It follows the card's attachment, so
// a reused bubble feeds its new attachment.
class AttachmentCardFeed : public QObject
{
public:
    AttachmentCardFeed(ProviderContainer &scope, AttachmentCardViewModel *card);

private:
    enum class Watch { none, download, upload, ownerReceive };
    void follow();

    ProviderContainer &m_scope;
    QPointer<AttachmentCardViewModel> m_card;
    Watch m_watch = Watch::none;
    AttachmentProgressKey m_key;
    Subscription m_subscription;
};

} // namespace varnesk
