#pragma once

#include "framework/errors.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace varnesk {

class ChangeChannel;

// A live query of the room store. After listen() it loads once, then again after every write
// that notifies one of its channels for its room (or for every room). Loads never overlap: any
// number of notifications during a load give exactly one more load after it. A failed load is
// reported through failed() and the stream stays alive, as it does when a listener of loaded()
// or failed() throws (that is logged). It ends (finished()) when the store
// closes its channels, and loads no more after cancel() or its destruction.
//
// A stream can be listened to once. Connect to loaded() before calling listen().
class WatchStreamBase : public QObject
{
    Q_OBJECT

public:
    using ChannelLookup = std::function<ChangeChannel *(const QString &name)>;

    void listen();
    void pause();
    void resume();
    void cancel();

    bool isListening() const { return m_listened && !m_closed; }
    bool isClosed() const { return m_closed; }
    bool isPaused() const { return m_paused; }
    bool isLoading() const { return m_loading; }
    // How many loads have finished, successfully or not.
    int loadCount() const { return m_loadCount; }
    // The error of the last load, or none when it succeeded.
    std::exception_ptr error() const { return m_error; }

Q_SIGNALS:
    void loaded();
    void failed(const QString &error);
    void finished();

protected:
    WatchStreamBase(ChannelLookup lookup, QStringList channels, QString roomFilter);

    // Runs loads while dirty, not closed and not paused; clears the loading mark when it ends.
    virtual QCoro::Task<void> loadLoop() = 0;
    // A notification this stream takes, before its load is scheduled: the room id, or a null
    // text for every room.
    virtual void noted(const QString &) {}
    static void logListenerError(std::exception_ptr error);

    bool m_closed = false;
    bool m_paused = false;
    bool m_loading = false;
    bool m_dirty = false;
    int m_loadCount = 0;
    std::exception_ptr m_error;

private:
    void scheduleLoad();
    void onNotified(const QString &roomId);
    void onChannelClosed();

    ChannelLookup m_lookup;
    QStringList m_channelNames;
    QString m_roomFilter;
    QList<QMetaObject::Connection> m_subscriptions;
    int m_openChannels = 0;
    bool m_listened = false;
    QCoro::Task<void> m_loop;
};

template <typename T>
class WatchStream : public WatchStreamBase
{
public:
    using Loader = std::function<QCoro::Task<T>()>;

    WatchStream(ChannelLookup lookup, QStringList channels, QString roomFilter, Loader loader)
        : WatchStreamBase(std::move(lookup), std::move(channels), std::move(roomFilter))
        , m_loader(std::move(loader))
    {
    }

    // The result of the last successful load, none before the first.
    const std::optional<T> &value() const { return m_value; }

protected:
    QCoro::Task<void> loadLoop() override
    {
        QPointer<QObject> self(this);
        while (m_dirty && !m_closed && !m_paused) {
            m_dirty = false;
            std::optional<T> result;
            std::exception_ptr error;
            try {
                result.emplace(co_await m_loader());
            } catch (...) {
                error = std::current_exception();
            }
            if (!self)
                co_return;
            if (m_closed)
                break;
            ++m_loadCount;
            m_error = error;
            if (!error)
                m_value = std::move(result);
            // A listener that throws would end this loop for good, and with it every later load.
            try {
                if (error)
                    Q_EMIT failed(errorText(error));
                else
                    Q_EMIT loaded();
            } catch (...) {
                logListenerError(std::current_exception());
            }
            if (!self)
                co_return;
        }
        m_loading = false;
    }

private:
    Loader m_loader;
    std::optional<T> m_value;
};

} // namespace varnesk
