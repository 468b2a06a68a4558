#pragma once

#include "widgets/keyedlistmodel.h"
#include "features/rooms/roomflows.h"
#include "features/rooms/roomrules.h"
#include "framework/provider/asyncvalue.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QSet>

namespace varnesk {

class LocaleSettings;
class ProviderContainer;

struct MemberListRow
{
    MemberTile tile;
    QString section;
    bool removing = false;

    const QString &key() const { return tile.member.peerId; }
    bool operator==(const MemberListRow &) const = default;
};

// The member devices of one room, sectioned into the owner and the others, with the remove
// action of the room's owner and the header's refresh. Rows are keyed by peer id; a row's
// removing flag is kept by id across updates.
class RoomDeviceListModel : public KeyedListModel<MemberListRow>, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY stateChanged)

public:
    enum Role {
        PeerIdRole = Qt::UserRole + 1,
        NameRole,
        IconRole,
        OnlineRole,
        OwnerRole,
        CanRemoveRole,
        RemovingRole,
        SectionRole,
    };

    explicit RoomDeviceListModel(QObject *parent = nullptr);
    // Tests give the flows' environment and a locale; by default the engine's scope.
    void setEnvironment(RoomFlowEnvironment env, LocaleSettings &locale);
    void setScope(ProviderContainer *scope) { m_scope = scope; }
    void classBegin() override {}
    void componentComplete() override;

    QHash<int, QByteArray> roleNames() const override;
    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    bool loading() const { return m_loading; }
    QString errorText() const { return m_errorText; }
    bool empty() const { return !m_loading && m_errorText.isEmpty() && rows().isEmpty(); }
    bool refreshing() const { return m_refreshing; }

    void update(const AsyncValue<QList<MemberRow>> &members, bool isOwner, const QHash<QString, DeviceType> &icons);

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void remove(const QString &peerId);
    QCoro::Task<void> refreshTask();
    QCoro::Task<void> removeTask(QString peerId);

Q_SIGNALS:
    void roomIdChanged();
    void stateChanged();

protected:
    QVariant rowData(const MemberListRow &row, int role) const override;

private:
    void watch();
    void readScope();
    void rebuild();
    void setRemoving(const QString &peerId, bool removing);

    ProviderContainer *m_scope = nullptr;
    std::optional<RoomFlowEnvironment> m_env;
    LocaleSettings *m_locale = nullptr;
    QString m_roomId;
    bool m_complete = false;
    bool m_loading = true;
    QString m_errorText;
    bool m_refreshing = false;
    QList<MemberRow> m_members;
    bool m_isOwner = false;
    QHash<QString, DeviceType> m_icons;
    QSet<QString> m_removing;
    QObject *m_watchContext = nullptr;
};

} // namespace varnesk
