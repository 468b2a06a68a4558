#pragma once

#include "db/roomrows.h"
#include "framework/provider/provider.h"

#include <QMetaObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <variant>

namespace varnesk {

class AppDatabase;

// Tells the user when another device joins an active room this device owns: a toast while the
// window is in the foreground, a desktop notification (which opens the room when tapped) while it
// is not, nothing with message notifications off. It has no value of its own.
class RoomMemberAlertController : public Notifier<std::monostate>
{
public:
    ~RoomMemberAlertController() override;
    std::monostate build(Ref ref) override;

private:
    void onMemberJoined(const RoomMemberEvent &event);
    static QCoro::Task<void> alert(Ref ref, std::shared_ptr<AppDatabase> db, QString localPeerId,
                                   RoomMemberEvent event);

    std::shared_ptr<AppDatabase> m_db;
    QString m_localPeerId;
    QMetaObject::Connection m_members;
};

extern const NotifierProvider<RoomMemberAlertController> roomMemberAlertControllerProvider;

} // namespace varnesk
