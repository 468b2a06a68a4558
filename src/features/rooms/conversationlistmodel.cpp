/*
 * Turns the local device, the discovered peers, the selection and the search text into one flat
 * list of rows for QML. Provider changes arrive through readScope(), which hands its inputs to
 * update(); setSearch() changes the text alone. Both end in rebuild(), which regroups everything
 * and replaces the rows. Without a provider scope the model still works from direct update()
 * calls, but select() and scan() do nothing.
 */
#include "features/rooms/conversationlistmodel.h"

#include "features/common/providerscope.h"
#include "features/rooms/roominputs.h"
#include "framework/async/detached.h"
#include "framework/provider/providercontainer.h"
#include "providers/discoveryproviders.h"
#include "providers/serverproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("ConversationList");
}

ConversationListModel::ConversationListModel(QObject *parent)
    : KeyedListModel<ConversationRow>(parent)
{
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {{FingerprintRole, "fingerprint"}, {AliasRole, "alias"},       {AddressRole, "address"},
            {IconRole, "icon"},               {IsLocalRole, "isLocal"},   {OnlineRole, "online"},
            {SelectedRole, "selected"},       {SectionRole, "section"}};
}

QVariant ConversationListModel::rowData(const ConversationRow &row, int role) const
{
    const Device &d = row.entry.device;
    switch (role) {
    case FingerprintRole: return d.fingerprint;
    case AliasRole: return d.alias;
    // A missing and an empty address both show as a dash, so *d.ip is reached only when it holds
    // text.
    case AddressRole: return d.ip.value_or(QString()).isEmpty() ? u"-"_s : *d.ip;
    case IconRole: return deviceIcon(d.deviceType);
    case IsLocalRole: return row.entry.isLocal;
    case OnlineRole: return row.entry.online;
    case SelectedRole: return row.selected;
    case SectionRole: return row.section;
    default: return {};
    }
}

void ConversationListModel::componentComplete()
{
    if (!m_scope)
        m_scope = providerScope(this);
    if (!m_scope)
        return;
    // The callback ignores the values it is passed and re-reads all three inputs, so one rebuild
    // sees them together.
    const auto changed = [this](const auto &, const auto &) { readScope(); };
    m_scope->listen<AsyncValue<Device>>(localDeviceProvider, this, changed);
    m_scope->listen<AsyncValue<QList<Device>>>(nearbyDevicesProvider, this, changed);
    m_scope->listen<std::optional<QString>>(selectedConversationInput, this, changed);
    readScope();
}

void ConversationListModel::readScope()
{
    const AsyncValue<Device> local = m_scope->read(localDeviceProvider);
    const AsyncValue<QList<Device>> nearby = m_scope->read(nearbyDevicesProvider);
    NearbyInput input;
    // Loading means neither a value nor an error yet. If an error comes with a value, failed is
    // set and the peers are filled too.
    input.loading = !nearby.hasValue() && !nearby.hasError();
    input.failed = nearby.hasError();
    if (nearby.hasValue())
        input.peers = *nearby.value();
    update(local.value(), input, m_scope->read(selectedConversationInput));
}

void ConversationListModel::update(const std::optional<Device> &local, const NearbyInput &nearby,
                                   const std::optional<QString> &selected)
{
    m_local = local;
    m_nearby = nearby;
    m_selected = selected;
    rebuild();
}

void ConversationListModel::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
    rebuild();
}

void ConversationListModel::rebuild()
{
    // Sent before the rows are replaced: a loadingChanged handler still sees the old rows.
    if (m_loading != m_nearby.loading) {
        m_loading = m_nearby.loading;
        Q_EMIT loadingChanged();
    }
    QList<ConversationRow> rows;
    // Sections are flattened: two with 1 and 3 entries give 4 rows, each carrying its section's
    // title. An empty m_selected equals no fingerprint, so no row is marked.
    for (const ConversationSection &section : groupConversations(m_local, m_nearby, m_search))
        for (const ConversationEntry &entry : section.entries)
            rows.append({entry, section.title, m_selected == entry.device.fingerprint});
    replace(rows);
}

void ConversationListModel::select(const QString &fingerprint)
{
    // m_selected is left alone here; the mark moves when update() next receives a selection.
    if (m_scope)
        selectDeviceConversationIn(*m_scope, fingerprint);
}

void ConversationListModel::scan()
{
    if (!m_scope)
        return;
    const auto notifier = m_scope->notifier(discoveryServiceProvider);
    detached(notifier->scan(false), log, u"Scan"_s);
}

} // namespace varnesk
