/*
 * Adds a computed subtitle to each room row and passes the source model's other data through.
 * data() builds the line on demand from the member count, the owner's presence and the current
 * locale, so nothing is cached. Changes to those inputs are announced through subtitlesChanged().
 */
#include "features/rooms/drawertilelistmodel.h"

#include "gen/texts.h"
#include "i18n/localesettings.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString drawerRoomSubtitle(const Translations &texts, qint64 memberCount, bool ownerOnline)
{
    return texts::mobileShellDeviceCount(texts, QString::number(memberCount)) + u" · "_s
        + texts.text(ownerOnline ? TextKey::mobileShellOwnerOnline : TextKey::mobileShellOwnerOffline);
}

void DrawerTileListModel::setLocale(LocaleSettings &locale)
{
    // Without this, giving the same locale twice would leave two connections and announce each
    // change twice. The pointer is raw, so the locale must outlive its use here.
    if (m_locale)
        disconnect(m_locale, nullptr, this, nullptr);
    m_locale = &locale;
    connect(m_locale, &LocaleSettings::localeChanged, this, [this] {
        if (rowCount() > 0)
            subtitlesChanged(index(0, 0), index(rowCount() - 1, 0));
    });
    if (rowCount() > 0)
        subtitlesChanged(index(0, 0), index(rowCount() - 1, 0));
}

void DrawerTileListModel::setSourceModel(QAbstractItemModel *source)
{
    disconnect(m_sourceChanges);
    // Runs before the connect below, so the base's own dataChanged handler fires first.
    QIdentityProxyModel::setSourceModel(source);
    if (!source)
        return;
    // The proxy passes the source's change on; the line built from those roles changes too.
    m_sourceChanges = connect(source, &QAbstractItemModel::dataChanged, this,
                              [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                                  // An empty role list means that any role may have changed.
                                  if (roles.isEmpty() || roles.contains(RoomRailListModel::MemberCountRole)
                                      || roles.contains(RoomRailListModel::OwnerOnlineRole))
                                      subtitlesChanged(mapFromSource(from), mapFromSource(to));
                              });
}

QHash<int, QByteArray> DrawerTileListModel::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    // The role number is one past IsOwnerRole; a source role with the same number would be hidden
    // by data().
    names.insert(SubtitleRole, "subtitle");
    return names;
}

QVariant DrawerTileListModel::data(const QModelIndex &index, int role) const
{
    if (role != SubtitleRole)
        return QIdentityProxyModel::data(index, role);
    if (!m_locale || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return QString();
    // These reads come back through data() with other roles and take the base branch, so they
    // recurse no further.
    return drawerRoomSubtitle(m_locale->translations(), index.data(RoomRailListModel::MemberCountRole).toLongLong(),
                              index.data(RoomRailListModel::OwnerOnlineRole).toBool());
}

void DrawerTileListModel::subtitlesChanged(const QModelIndex &from, const QModelIndex &to)
{
    Q_EMIT dataChanged(from, to, {SubtitleRole});
}

} // namespace varnesk
