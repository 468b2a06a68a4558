#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace varnesk {

class Translations;

// The chat header's commands in the order they stand. The rows never change in number: a command
// the header does not offer is kept hidden, so the buttons keep their place in the focus chain.
class RoomCommandListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The header's view-model holds it")

public:
    enum class Command { DeviceList, Invite, Settings, Leave };
    Q_ENUM(Command)

    enum Role {
        CommandRole = Qt::UserRole + 1,
        NameRole,
        TextRole,
        GlyphRole,
        ShownRole,
        EnabledRole,
        DestructiveRole,
    };

    // What the header offers now.
    struct State
    {
        bool hasRoom = false;
        bool showLeave = false;
        bool showSettings = false;

        bool operator==(const State &) const = default;
    };

    explicit RoomCommandListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setState(const State &state);
    void setTexts(const Translations &texts);

    struct Row
    {
        Command command;
        QString name; // the button's object name stem
        QString text;
        QString glyph;
        bool shown = true;
        bool enabled = true;
        bool destructive = false;

        bool operator==(const Row &) const = default;
    };
    const QList<Row> &rows() const { return m_rows; }

private:
    static QList<Row> withState(QList<Row> rows, const State &state);
    void update(QList<Row> rows);

    QList<Row> m_rows;
};

} // namespace varnesk
