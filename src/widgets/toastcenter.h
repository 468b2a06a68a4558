#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include <chrono>

namespace varnesk {

// The application's message area: one short message at a time, which ToastHost shows. A new
// message replaces the shown one at once instead of queuing behind it. One per engine.
class ToastCenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY messageChanged)

public:
    static constexpr std::chrono::milliseconds defaultDuration{2000};

    explicit ToastCenter(QObject *parent = nullptr);

    // The message area of the engine that built viewObject, or nullptr.
    static ToastCenter *of(const QObject *viewObject);

    QString message() const { return m_message; }
    bool shown() const { return m_shown; }

    Q_INVOKABLE void show(const QString &message, int durationMs = int(defaultDuration.count()));
    Q_INVOKABLE void hide();

    // For callers whose own view may be gone by the time they speak: the area is taken first,
    // before any await; a vanished area shows nothing.
    static void showWith(const QPointer<ToastCenter> &center, const QString &message,
                         std::chrono::milliseconds duration = defaultDuration);

Q_SIGNALS:
    void messageChanged();

private:
    QString m_message;
    bool m_shown = false;
    QTimer m_timer;
};

} // namespace varnesk
