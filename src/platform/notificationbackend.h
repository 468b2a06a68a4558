#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace varnesk {

// The desktop's notification facility. initialize() answers whether notifications can be shown
// at all and is called once. show() raises a notification, or replaces the one shown before
// under the same id; an id is ours, and how the platform numbers its notifications stays inside
// the backend. A user activating one of them comes back as activated() with the payload it was
// shown with, and only for notifications this backend showed. Failures are thrown.
class INotificationBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~INotificationBackend() override;

    virtual QCoro::Task<bool> initialize() = 0;
    virtual QCoro::Task<void> show(quint32 id, QString title, QString body, QString payload) = 0;

Q_SIGNALS:
    void activated(const QString &payload);
};

// The platform's own notifications (on Linux those of the session bus).
std::unique_ptr<INotificationBackend> createNotificationBackend();

} // namespace varnesk
