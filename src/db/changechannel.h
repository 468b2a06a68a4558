#pragma once

#include <QObject>
#include <QString>

namespace varnesk {

// One change-notification channel of the room store ("rooms", "members", "messages",
// "attachments"). An item is the room id a write concerned; a null QString means every room.
class ChangeChannel : public QObject
{
    Q_OBJECT

public:
    explicit ChangeChannel(QString name, QObject *parent = nullptr);

    const QString &name() const { return m_name; }
    bool isClosed() const { return m_closed; }
    void add(const QString &roomId);
    void close();

Q_SIGNALS:
    void notified(const QString &roomId);
    void closed();

private:
    QString m_name;
    bool m_closed = false;
};

} // namespace varnesk
