#pragma once

#include "features/rooms/iroomactions.h"

namespace varnesk {

class ProviderContainer;

// The room actions of a scope, which MUST outlive this object.
class ScopeRoomActions : public IRoomActions
{
public:
    explicit ScopeRoomActions(ProviderContainer &scope);

    QCoro::Task<void> leaveRoom(QString roomId) override;
    QCoro::Task<void> removeMember(QString roomId, QString peerId) override;
    QCoro::Task<void> refreshRoom(QString roomId) override;
    std::optional<QString> selectedRoom() override;
    std::optional<QStringList> roomIds() override;
    void selectRoom(std::optional<QString> roomId) override;

private:
    ProviderContainer &m_scope;
};

} // namespace varnesk
