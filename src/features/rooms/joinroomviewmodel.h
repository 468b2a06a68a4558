#pragma once

#include "features/rooms/iroomjoining.h"
#include "features/rooms/roomqrscanner.h"
#include "models/device.h"
#include "models/group/dto/roomdto.h"
#include "widgets/toastcenter.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace varnesk {

class LocaleSettings;
class ProviderContainer;
class Translations;

// The join dialog's texts that take no values.
struct JoinRoomTexts
{
    Q_GADGET
    QML_VALUE_TYPE(joinRoomTexts)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString scanToJoin MEMBER scanToJoin CONSTANT)
    Q_PROPERTY(QString orEnterManually MEMBER orEnterManually CONSTANT)
    Q_PROPERTY(QString deviceIp MEMBER deviceIp CONSTANT)
    Q_PROPERTY(QString pickRoom MEMBER pickRoom CONSTANT)
    Q_PROPERTY(QString waitingForApproval MEMBER waitingForApproval CONSTANT)
    Q_PROPERTY(QString join MEMBER join CONSTANT)
    Q_PROPERTY(QString cancel MEMBER cancel CONSTANT)

public:
    QString title;
    QString scanToJoin;
    QString orEnterManually;
    QString deviceIp;
    QString pickRoom;
    QString waitingForApproval;
    QString join;
    QString cancel;

    static JoinRoomTexts from(const Translations &texts);
};

// What the join dialog works with; joinEnvironment() wires it to a scope and a view's engine.
struct JoinRoomEnvironment
{
    std::shared_ptr<IRoomJoining> rooms;
    // The dialog's messages.
    QPointer<ToastCenter> toasts;
    // Null where no camera scanner exists.
    std::shared_ptr<RoomQrScanner> scanner;
};

JoinRoomEnvironment joinEnvironment(ProviderContainer &scope, const QObject *viewObject);

// The join dialog: the address form, the room picker of an owner with several rooms, and the
// wait for the owner's decision. Closing the dialog cancels nothing: a request already sent
// completes, and then, the dialog being gone, selects nothing and shows nothing.
class JoinRoomViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(varnesk::JoinRoomTexts texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY endpointChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool awaitingApproval READ awaitingApproval NOTIFY stateChanged)
    Q_PROPERTY(bool showPicker READ showPicker NOTIFY stateChanged)
    Q_PROPERTY(QVariantList rooms READ rooms NOTIFY stateChanged)
    Q_PROPERTY(bool scannerOffered READ scannerOffered CONSTANT)

public:
    // The view's own: reaches its scope through the engine once the dialog is built.
    explicit JoinRoomViewModel(QObject *parent = nullptr);
    JoinRoomViewModel(JoinRoomEnvironment environment, LocaleSettings &locale, QObject *parent = nullptr);
    void classBegin() override {}
    // The texts follow the scope's locale from here on; the rest waits for the first action.
    void componentComplete() override;

    JoinRoomTexts texts() const { return m_texts; }

    QString endpoint() const { return m_endpoint; }
    void setEndpoint(const QString &endpoint);
    bool busy() const { return m_busy; }
    bool awaitingApproval() const { return m_awaitingApproval; }
    bool showPicker() const { return m_rooms.has_value(); }
    QVariantList rooms() const;
    bool scannerOffered() const { return bool(m_env.scanner); }

    Q_INVOKABLE void joinManually();
    Q_INVOKABLE void pickRoom(const QString &roomId);
    Q_INVOKABLE void scanAndJoin();
    // The dialog went away (Cancel, Escape or a press outside).
    Q_INVOKABLE void dismiss();

    QCoro::Task<void> joinManuallyTask();
    QCoro::Task<void> pickRoomTask(QString roomId);
    QCoro::Task<void> scanAndJoinTask();

Q_SIGNALS:
    void textsChanged();
    void endpointChanged();
    void stateChanged();
    // Joined: the dialog closes.
    void closeRequested();

private:
    void useLocale(LocaleSettings &locale);
    bool ensureEnvironment();
    bool shown() const { return !m_dismissed; }
    QCoro::Task<void> join(QString endpoint, std::optional<QString> expectedOwner,
                           std::optional<QString> roomId);
    QCoro::Task<void> joinApprovedRoom(Device owner, std::optional<QString> roomId);
    void setBusy(bool busy, bool awaiting);
    void message(const QString &text);

    JoinRoomEnvironment m_env;
    LocaleSettings *m_locale = nullptr;
    JoinRoomTexts m_texts;
    bool m_haveEnvironment = false;
    QString m_endpoint;
    bool m_busy = false;
    bool m_awaitingApproval = false;
    bool m_dismissed = false;
    std::optional<Device> m_owner;
    std::optional<QList<RoomDto>> m_rooms;
};

} // namespace varnesk
