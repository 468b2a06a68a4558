#pragma once

#include "widgets/keyedlistmodel.h"
#include "features/rooms/roomfeeds.h"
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
class Translations;

// The device list's texts that take no values.
struct RoomDeviceListTexts
{
    Q_GADGET
    QML_VALUE_TYPE(roomDeviceListTexts)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString refresh MEMBER refresh CONSTANT)
    Q_PROPERTY(QString remove MEMBER remove CONSTANT)
    Q_PROPERTY(QString noOthers MEMBER noOthers CONSTANT)
    Q_PROPERTY(QString online MEMBER online CONSTANT)
    Q_PROPERTY(QString offline MEMBER offline CONSTANT)

public:
    QString title;
    QString refresh;
    QString remove;
    // Fixed texts, the same in every locale.
    QString noOthers;
    QString online;
    QString offline;

    static RoomDeviceListTexts from(const Translations &texts);
};

struct MemberListRow
{
    MemberTile tile;
    QString section;

    const QString &key() const { return tile.member.peerId; }
    bool operator==(const MemberListRow &) const = default;
};

// The rows of the device list, members in the store's order.
QList<MemberListRow> memberListRows(const QList<MemberRow> &members, bool isOwner,
                                    const QHash<QString, DeviceType> &icons);

// The member devices of one room, sectioned into the owner and the others, with the remove
// action of the room's owner and the header's refresh. Rows are keyed by peer id; a row's
// removing flag is view state kept by id, apart from the rows. The members follow their feed step by step, the
// rows of a step built on the thread pool and applied at the next frame; whether this device
// owns the room, and the devices' icons, rebuild every row when they change.
class RoomDeviceListModel : public KeyedListModel<MemberListRow>, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(varnesk::RoomDeviceListTexts texts READ texts NOTIFY textsChanged)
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
    RoomDeviceListTexts texts() const { return m_texts; }
    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    bool loading() const { return m_loading; }
    QString errorText() const { return m_errorText; }
    bool empty() const { return !m_loading && m_errorText.isEmpty() && m_shown == 0; }
    bool refreshing() const { return m_refreshing; }

    // Every input at once, applied now.
    void update(const AsyncValue<QList<MemberRow>> &members, bool isOwner, const QHash<QString, DeviceType> &icons);
    // The feed the members follow; the view's scope sets it, tests may too.
    void follow(std::shared_ptr<MembersFeed> feed);

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void remove(const QString &peerId);
    QCoro::Task<void> refreshTask();
    QCoro::Task<void> removeTask(QString peerId);

Q_SIGNALS:
    void textsChanged();
    void roomIdChanged();
    void stateChanged();

protected:
    QVariant rowData(const MemberListRow &row, int role) const override;
    bool before(const MemberListRow &a, const MemberListRow &b) const override
    {
        const MemberRow &x = a.tile.member, &y = b.tile.member;
        if (x.owner != y.owner)
            return x.owner;
        return x.order != y.order ? x.order < y.order : x.peerId < y.peerId;
    }

private:
    void useLocale(LocaleSettings &locale);
    void watch();
    void readRoom();
    void readIcons();
    void readStatus();
    void onStep();
    // Rows of the members given (with whole, every member), built off this thread.
    void build(bool whole, QList<MemberRow> members, QStringList gone = {});
    void rebuildAll();
    void setRemoving(const QString &peerId, bool removing);
    void countShown();
    QList<MemberRow> sortedMembers() const;

    ProviderContainer *m_scope = nullptr;
    std::optional<RoomFlowEnvironment> m_env;
    LocaleSettings *m_locale = nullptr;
    RoomDeviceListTexts m_texts;
    QString m_roomId;
    bool m_complete = false;
    bool m_loading = true;
    QString m_errorText;
    bool m_refreshing = false;
    QHash<QString, MemberRow> m_members;
    std::shared_ptr<MembersFeed> m_feed;
    QObject *m_feedContext = nullptr;
    std::shared_ptr<RoomsFeed> m_rooms;
    int m_shown = 0;
    bool m_isOwner = false;
    QHash<QString, DeviceType> m_icons;
    QSet<QString> m_removing;
    QObject *m_watchContext = nullptr;
};

} // namespace varnesk
