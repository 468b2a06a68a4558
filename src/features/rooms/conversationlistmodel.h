#pragma once

#include "widgets/keyedlistmodel.h"
#include "features/rooms/roomrules.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

namespace varnesk {

class ProviderContainer;

struct ConversationRow
{
    ConversationEntry entry;
    QString section;
    bool selected = false;

    const QString &key() const { return entry.device.fingerprint; }
    bool operator==(const ConversationRow &) const = default;
};

// The nearby-devices list: this device and the peers, sectioned, filtered by the search text,
// the selected conversation marked. Rows are keyed by fingerprint.
class ConversationListModel : public KeyedListModel<ConversationRow>, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    enum Role {
        FingerprintRole = Qt::UserRole + 1,
        AliasRole,
        AddressRole,
        IconRole,
        IsLocalRole,
        OnlineRole,
        SelectedRole,
        SectionRole,
    };

    explicit ConversationListModel(QObject *parent = nullptr);

    void setScope(ProviderContainer *scope) { m_scope = scope; }
    void classBegin() override {}
    void componentComplete() override;

    QHash<int, QByteArray> roleNames() const override;
    QString search() const { return m_search; }
    void setSearch(const QString &search);
    bool loading() const { return m_loading; }

    // The inputs as they are now; the view's scope calls it on every change.
    void update(const std::optional<Device> &local, const NearbyInput &nearby,
                const std::optional<QString> &selected);

    Q_INVOKABLE void select(const QString &fingerprint);
    // Starts a scan that nobody awaits.
    Q_INVOKABLE void scan();

Q_SIGNALS:
    void searchChanged();
    void loadingChanged();

protected:
    QVariant rowData(const ConversationRow &row, int role) const override;

private:
    void rebuild();
    void readScope();

    ProviderContainer *m_scope = nullptr;
    QString m_search;
    bool m_loading = false;
    std::optional<Device> m_local;
    NearbyInput m_nearby;
    std::optional<QString> m_selected;
};

} // namespace varnesk
