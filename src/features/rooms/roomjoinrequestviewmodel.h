#pragma once

#include "features/rooms/ijoinrequestanswers.h"
#include "models/group/state/roomjoinrequeststate.h"

#include <QObject>
#include <QQmlEngine>

#include <memory>
#include <optional>

namespace varnesk {

class LocaleSettings;
class Translations;

// The approval dialog's fixed texts.
struct RoomJoinRequestTexts
{
    Q_GADGET
    QML_VALUE_TYPE(roomJoinRequestTexts)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString allow MEMBER allow CONSTANT)
    Q_PROPERTY(QString decline MEMBER decline CONSTANT)

public:
    QString title;
    QString allow;
    QString decline;

    static RoomJoinRequestTexts from(const Translations &texts);
};

// The owner's approval dialog of one join request. Allow and Decline only answer; the dialog
// closes itself one turn after the pending request stops being this one (answered here, timed
// out, or replaced), so neither Escape nor a press outside closes it.
class RoomJoinRequestViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell for each join request")
    Q_PROPERTY(varnesk::RoomJoinRequestTexts texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(QString message READ message NOTIFY textsChanged)
    Q_PROPERTY(bool hasAddress READ hasAddress CONSTANT)
    Q_PROPERTY(QString addressText READ addressText NOTIFY textsChanged)
    Q_PROPERTY(QString requestId READ requestId CONSTANT)

public:
    // Without answers (nullptr) Allow and Decline answer nothing.
    RoomJoinRequestViewModel(RoomJoinRequestState request, std::shared_ptr<IJoinRequestAnswers> answers,
                             LocaleSettings &locale, QObject *parent = nullptr);

    RoomJoinRequestTexts texts() const { return m_texts; }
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
    std::shared_ptr<IJoinRequestAnswers> m_answers;
    LocaleSettings &m_locale;
    RoomJoinRequestTexts m_texts;
    bool m_closing = false;
};

} // namespace varnesk
