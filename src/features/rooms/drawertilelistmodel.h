#pragma once

#include "features/rooms/roomraillistmodel.h"

#include <QIdentityProxyModel>
#include <QQmlEngine>

namespace varnesk {

class LocaleSettings;
class Translations;

// A room tile's second line: the member count with " devices" (no plural rule), " · ", and the
// owner's presence.
QString drawerRoomSubtitle(const Translations &texts, qint64 memberCount, bool ownerOnline);

// The narrow drawer's tiles: the rail's rows as they are, plus each row's second line in the
// locale's texts ("subtitle"), which follows the member count, the owner's presence and a
// locale change.
class DrawerTileListModel : public QIdentityProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The drawer's tiles")

public:
    enum Role { SubtitleRole = RoomRailListModel::IsOwnerRole + 1 };

    using QIdentityProxyModel::QIdentityProxyModel;
    // Rows show no second line until a locale is given.
    void setLocale(LocaleSettings &locale);
    void setSourceModel(QAbstractItemModel *source) override;

    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void subtitlesChanged(const QModelIndex &from, const QModelIndex &to);

    LocaleSettings *m_locale = nullptr;
    QMetaObject::Connection m_sourceChanges;
};

} // namespace varnesk
