#pragma once

#include "framework/async/completer.h"
#include "framework/http/simpleserver.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace varnesk::test {

// One answer of the update host.
struct UpdateHostFile
{
    int status = 200;
    QByteArray body;
    bool chunked = false; // no Content-Length
};

// An update host on 127.0.0.1: the manifest and files under /files/, over HTTPS with a
// certificate of the test authority (for "localhost" and 127.0.0.1) unless another is given.
// A manifest may be held back until release().
class UpdateHost
{
public:
    explicit UpdateHost(std::optional<TlsIdentity> identity = std::nullopt);
    ~UpdateHost();

    quint16 port() const;
    QString host() const { return QStringLiteral("127.0.0.1:") + QString::number(port()); }
    QString url(const QString &name) const { return QStringLiteral("https://") + host() + QStringLiteral("/files/") + name; }
    void set(const QByteArray &path, UpdateHostFile file);
    void manifest(const QByteArray &json) { set("/varnesk/latest.json", {200, json}); }
    void holdManifest();
    void release();
    QList<QByteArray> requests() const;

private:
    struct State
    {
        QHash<QByteArray, UpdateHostFile> files;
        QList<QByteArray> requests;
        bool holdManifest = false;
        Completer<void> hold;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<SimpleServer> m_server;
};

} // namespace varnesk::test
