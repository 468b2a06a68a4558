#pragma once

#include "features/rooms/roomjoinrequestviewmodel.h"
#include "features/shell/receiverequestviewmodel.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace varnesk {

class Logger;
class ProviderContainer;

// What every shell does whatever its layout: it keeps the LAN services and the rooms running,
// offers a receive dialog for every new waiting offer and an approval dialog for every new
// pending join request, selects the first room when none is selected, and follows the theme
// setting. The dialogs' models live until the next one opens after they closed.
class ShellListeners : public QObject
{
    Q_OBJECT

public:
    ShellListeners(const Logger &log, QObject *parent = nullptr);
    ~ShellListeners() override;

    // Registers the listeners on the scope, which MUST outlive this object.
    void start(ProviderContainer &scope);
    QString themeMode() const { return m_themeMode; }

Q_SIGNALS:
    void themeModeChanged();
    void receiveRequestOpened(varnesk::ReceiveRequestViewModel *request);
    void joinRequestOpened(varnesk::RoomJoinRequestViewModel *request);

private:
    void openReceiveRequest(const ReceiveSessionState &session);
    void joinRequestChanged(const std::optional<RoomJoinRequestState> &previous,
                            const std::optional<RoomJoinRequestState> &next);

    const Logger &m_log;
    ProviderContainer *m_scope = nullptr;
    QString m_themeMode = QStringLiteral("system");
    QList<QPointer<ReceiveRequestViewModel>> m_finishedRequests;
    QList<QPointer<RoomJoinRequestViewModel>> m_joinRequests;
    QList<QPointer<RoomJoinRequestViewModel>> m_closedJoinRequests;
};

} // namespace varnesk
