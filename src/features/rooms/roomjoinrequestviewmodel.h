#pragma once

#include "models/group/state/roomjoinrequeststate.h"

#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <optional>

namespace varnesk {

class LocaleSettings;

// The owner's approval dialog of one join request. Allow and Decline only answer; the dialog
// closes itself one turn after the pending request stops being this one (answered here, timed
// out, or replaced), so neither Escape nor a press outside closes it.
class RoomJoinRequestViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell for each join request")
    Q_PROPERTY(QString message READ message NOTIFY textsChanged)
    Q_PROPERTY(bool hasAddress READ hasAddress CONSTANT)
    Q_PROPERTY(QString addressText READ addressText NOTIFY textsChanged)
    Q_PROPERTY(QString requestId READ requestId CONSTANT)

public:
    struct Environment
    {
        std::function<void(QString requestId)> approve;
        std::function<void(QString requestId)> decline;
    };

    RoomJoinRequestViewModel(RoomJoinRequestState request, Environment environment,
                             LocaleSettings &locale, QObject *parent = nullptr);

    QString message() const;
    bool hasAddress() const { return m_request.remoteAddress.has_value(); }
    QString addressText() const;
    QString requestId() const { return m_request.requestId; }

    Q_INVOKABLE void allow();
    Q_INVOKABLE void decline();

    // The pending request is now this (its id) or none.
    void pendingChanged(const std::optional<QString> &pendingRequestId);

Q_SIGNALS:
    void textsChanged();
    void closeRequested();

private:
    RoomJoinRequestState m_request;
    Environment m_env;
    LocaleSettings &m_locale;
    bool m_closing = false;
};

} // namespace varnesk
