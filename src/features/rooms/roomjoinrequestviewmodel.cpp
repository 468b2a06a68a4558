#include "features/rooms/roomjoinrequestviewmodel.h"

#include "features/rooms/roomrules.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"

#include <QTimer>

namespace varnesk {

RoomJoinRequestViewModel::RoomJoinRequestViewModel(RoomJoinRequestState request, std::shared_ptr<IJoinRequestAnswers> answers,
                                                   LocaleSettings &locale, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_answers(std::move(answers))
    , m_locale(locale)
{
    connect(&m_locale, &LocaleSettings::localeChanged, this, &RoomJoinRequestViewModel::textsChanged);
}

QString RoomJoinRequestViewModel::message() const
{
    return joinRequestMessage(m_locale.translations(), m_request.alias, m_request.roomName);
}

QString RoomJoinRequestViewModel::addressText() const
{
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
    if (m_closing || pendingRequestId == m_request.requestId)
        return;
    m_closing = true;
    QTimer::singleShot(0, this, &RoomJoinRequestViewModel::closeRequested);
}

} // namespace varnesk
