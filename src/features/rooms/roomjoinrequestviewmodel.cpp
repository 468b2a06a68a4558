/*
 * Backs the dialog in which a room's owner answers one join request. The fixed texts follow the
 * locale, while the message and address are put together on each read, so the LocaleSettings must
 * outlive this object. An answer goes out through IJoinRequestAnswers and does not close the
 * dialog; that happens when pendingChanged reports another request or none.
 */
#include "features/rooms/roomjoinrequestviewmodel.h"

#include "features/common/localetexts.h"
#include "features/rooms/roomrules.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"

#include <QTimer>

namespace varnesk {

RoomJoinRequestTexts RoomJoinRequestTexts::from(const Translations &texts)
{
    RoomJoinRequestTexts t;
    t.title = texts.text(TextKey::desktopShellRoomJoinApprovalTitle);
    t.allow = texts.text(TextKey::desktopShellRoomJoinApprovalAllow);
    t.decline = texts.text(TextKey::desktopShellRoomJoinApprovalDecline);
    return t;
}

RoomJoinRequestViewModel::RoomJoinRequestViewModel(RoomJoinRequestState request, std::shared_ptr<IJoinRequestAnswers> answers,
                                                   LocaleSettings &locale, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_answers(std::move(answers))
    , m_locale(locale)
{
    followLocaleTexts(this, m_locale, m_texts, &RoomJoinRequestViewModel::textsChanged);
}

QString RoomJoinRequestViewModel::message() const
{
    return joinRequestMessage(m_locale.translations(), m_request.alias, m_request.roomName);
}

QString RoomJoinRequestViewModel::addressText() const
{
    // The address is optional in the request; an empty text stands for none, matching
    // hasAddress().
    return m_request.remoteAddress
        ? texts::desktopShellRoomJoinApprovalDeviceAddress(m_locale.translations(), *m_request.remoteAddress)
        : QString();
}

void RoomJoinRequestViewModel::allow()
{
    if (m_answers)
        m_answers->approve(m_request.requestId);
}

void RoomJoinRequestViewModel::decline()
{
    if (m_answers)
        m_answers->decline(m_request.requestId);
}

void RoomJoinRequestViewModel::pendingChanged(const std::optional<QString> &pendingRequestId)
{
    // An empty optional never equals an id, so a cleared request closes the dialog too. m_closing
    // keeps closeRequested to one emission.
    if (m_closing || pendingRequestId == m_request.requestId)
        return;
    m_closing = true;
    // The zero timer emits from the event loop, so a call still inside allow() or decline() can
    // return first. With this as context, nothing is emitted once the object is destroyed.
    QTimer::singleShot(0, this, &RoomJoinRequestViewModel::closeRequested);
}

} // namespace varnesk
