/*
 * Keeps a fixed set of header commands as list rows and tells the view which of them changed. The
 * constructor lays down order, names and glyphs; labels stay empty until setTexts() runs. Both
 * setters edit a copy of the rows and hand it to update(), which compares it with the current ones
 * and signals the rows that differ.
 */
#include "features/chat/roomcommandlistmodel.h"

#include "gen/texts.h"
#include "i18n/translations.h"
#include "theme/iconfont.h"

using namespace Qt::StringLiterals;

namespace varnesk {

RoomCommandListModel::RoomCommandListModel(QObject *parent) : QAbstractListModel(parent)
{
    m_rows = {
        {Command::DeviceList, u"deviceList"_s, {}, Icons::glyph(icons::deviceList)},
        {Command::Invite, u"invite"_s, {}, Icons::glyph(icons::invite)},
        {Command::Settings, u"settings"_s, {}, Icons::glyph(icons::settings)},
        {Command::Leave, u"leave"_s, {}, Icons::glyph(icons::leave)},
    };
    // Marks Leave by its position, so a command added after it would take the mark instead.
    m_rows.last().destructive = true;
    // With the default state, device list and invite are shown but disabled, settings is hidden
    // but enabled, and leave is hidden and disabled.
    m_rows = withState(std::move(m_rows), {});
}

int RoomCommandListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RoomCommandListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid, out-of-range and foreign indexes before the row number is used on the
    // list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case CommandRole: return QVariant::fromValue(row.command);
    case NameRole: return row.name;
    case TextRole: return row.text;
    case GlyphRole: return row.glyph;
    case ShownRole: return row.shown;
    case EnabledRole: return row.enabled;
    case DestructiveRole: return row.destructive;
    default: return {};
    }
}

QHash<int, QByteArray> RoomCommandListModel::roleNames() const
{
    // Named apart from the button's own properties (text, icon, enabled), which the rows feed.
    return {
        {CommandRole, "command"},
        {NameRole, "name"},
        {TextRole, "label"},
        {GlyphRole, "symbol"},
        {ShownRole, "shown"},
        {EnabledRole, "available"},
        {DestructiveRole, "destructive"},
    };
}

QList<RoomCommandListModel::Row> RoomCommandListModel::withState(QList<Row> rows, const State &state)
{
    // Both flags are set anew for every row, so nothing of an earlier state lingers.
    for (Row &row : rows) {
        switch (row.command) {
        case Command::DeviceList:
        case Command::Invite: row.shown = true; break;
        case Command::Settings: row.shown = state.showSettings; break;
        case Command::Leave: row.shown = state.showLeave; break;
        }
        // Settings belongs to the shell, not to the room.
        row.enabled = state.hasRoom || row.command == Command::Settings;
    }
    return rows;
}

// Passes a copy, since update() still needs the old rows to compare with.
void RoomCommandListModel::setState(const State &state) { update(withState(m_rows, state)); }

void RoomCommandListModel::setTexts(const Translations &texts)
{
    QList<Row> rows = m_rows;
    for (Row &row : rows) {
        switch (row.command) {
        case Command::DeviceList: row.text = texts.text(TextKey::chatDeviceList); break;
        case Command::Invite: row.text = texts.text(TextKey::desktopShellRoomInviteGenerateQrCode); break;
        case Command::Settings: row.text = texts.text(TextKey::chatSettings); break;
        case Command::Leave: row.text = texts.text(TextKey::chatLeaveSharedGroup); break;
        }
    }
    update(std::move(rows));
}

void RoomCommandListModel::update(QList<Row> rows)
{
    // Expects the same commands in the same order, as rows are matched by position. When hasRoom
    // alone turns true after construction, three rows become enabled and signal; settings was
    // enabled already and stays silent.
    for (int at = 0; at < rows.size(); ++at) {
        if (rows[at] == m_rows[at])
            continue;
        // Stored before the signal, because a view may read data() while handling it.
        m_rows[at] = rows[at];
        const QModelIndex changed = index(at);
        Q_EMIT dataChanged(changed, changed);
    }
}

} // namespace varnesk
