/*
 * Declares a header model for QML whose getters read precomputed values, so a binding never
 * triggers a computation. Changes arrive through the setters, applyRoom or retranslate, which
 * update the stored values before emitting the signal that makes bindings read again. What needs a
 * dialog or navigation leaves as a request signal for the view to carry out.
 */
#pragma once

#include "features/chat/chatinputs.h"
#include "features/chat/chatrules.h"
#include "features/chat/roomcommandlistmodel.h"
#include "framework/provider/providercontainer.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace varnesk {

class ChatPaneContext;
class Translations;

// The header's fixed texts, and the name of the device list it opens.
struct RoomHeaderTexts
{
    Q_GADGET
    QML_VALUE_TYPE(roomHeaderTexts)
    Q_PROPERTY(QString groupList MEMBER groupList CONSTANT)
    Q_PROPERTY(QString deviceName MEMBER deviceName CONSTANT)
    Q_PROPERTY(QString deviceList MEMBER deviceList CONSTANT)

public:
    QString groupList;
    QString deviceName;
    QString deviceList;

    bool operator==(const RoomHeaderTexts &) const = default;
    // Looks the strings up once: a later language change reaches them only when this is called
    // again, as retranslate does.
    static RoomHeaderTexts from(const Translations &texts);
};

// The chat pane's header: the room's badge, title, presence and summary, and its commands.
class RoomHeaderViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat pane's view-model holds it")
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString badgeLetter READ badgeLetter NOTIFY headerChanged)
    Q_PROPERTY(QColor badgeColor READ badgeColor NOTIFY headerChanged)
    Q_PROPERTY(QColor badgeLetterColor READ badgeLetterColor NOTIFY headerChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY headerChanged)
    Q_PROPERTY(QColor presenceColor READ presenceColor NOTIFY headerChanged)
    Q_PROPERTY(bool hasRoom READ hasRoom NOTIFY headerChanged)
    Q_PROPERTY(bool showEdit READ showEdit NOTIFY headerChanged)
    Q_PROPERTY(bool showLeave READ showLeave NOTIFY headerChanged)
    // The narrow-screen shell adds its settings to the commands.
    Q_PROPERTY(bool settingsAction READ settingsAction WRITE setSettingsAction NOTIFY settingsActionChanged)
    // The desktop's frame, or the narrow screen's (its shell sets this false).
    Q_PROPERTY(bool desktopLayout READ desktopLayout WRITE setDesktopLayout NOTIFY frameChanged)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY frameChanged)
    Q_PROPERTY(int frameTop READ frameTop NOTIFY frameChanged)
    Q_PROPERTY(int sidePadding READ sidePadding NOTIFY frameChanged)
    Q_PROPERTY(int badgeLead READ badgeLead NOTIFY frameChanged)
    Q_PROPERTY(bool ownBackground READ ownBackground NOTIFY frameChanged)
    Q_PROPERTY(varnesk::RoomCommandListModel *commands READ commands CONSTANT)
    Q_PROPERTY(varnesk::RoomHeaderTexts texts READ texts NOTIFY textsChanged)

public:
    // The context is kept by reference and must outlive this object. Construction does not
    // subscribe; room updates start with bind.
    RoomHeaderViewModel(ChatPaneContext &context, QObject *parent);

    QString title() const { return m_header.title; }
    QString badgeLetter() const { return m_header.badgeLetter; }
    QColor badgeColor() const { return m_badge.background; }
    // A colour, despite the field's name: the character itself comes from the header state through
    // badgeLetter.
    QColor badgeLetterColor() const { return m_badge.letter; }
    QString summary() const { return m_header.summary; }
    QColor presenceColor() const { return m_header.dot; }
    bool hasRoom() const { return m_header.hasRoom; }
    bool showEdit() const { return m_header.showEdit; }
    bool showLeave() const { return m_header.showLeave; }
    bool settingsAction() const { return m_settingsAction; }
    void setSettingsAction(bool shown);
    bool desktopLayout() const { return m_desktopLayout; }
    void setDesktopLayout(bool desktop);
    int frameHeight() const { return m_frame.height; }
    int frameTop() const { return m_frame.top; }
    int sidePadding() const { return m_frame.side; }
    int badgeLead() const { return m_frame.badgeLead; }
    bool ownBackground() const { return m_frame.ownBackground; }
    // Points at a member, so the address is constant and the list lives exactly as long as this
    // object; callers must not delete it.
    RoomCommandListModel *commands() { return &m_commands; }
    RoomHeaderTexts texts() const { return m_texts; }

    // Not a QML property: C++ code passes the theme in, and a change reaches the view through
    // headerChanged.
    void setDark(bool dark);
    // Replaces the whole stored input, nothing is merged. Input equal in its visible result emits
    // no signal.
    void applyRoom(const ChatRoomInput &input);
    // Follows the context's room over its scope.
    void bind();
    void retranslate();

    // Except for settings, commands are ignored while the header has no room.
    Q_INVOKABLE void run(varnesk::RoomCommandListModel::Command command);
    // The owner's edit icon: this device's name.
    Q_INVOKABLE void requestRename();

Q_SIGNALS:
    // Shared by title, badge, summary, presence and the three room flags, so one emission makes
    // the view read all of them again.
    void headerChanged();
    void settingsActionChanged();
    void frameChanged();
    void textsChanged();
    void deviceListRequested(const QString &roomId);
    // The view shows the invitation's code and address.
    void inviteRequested(const QString &inviteUri, const QString &factText);
    void settingsRequested();
    void leaveRequested();
    // Emitted just before deviceListRequested, so directly connected receivers handle the focus
    // first.
    void focusCleared();

private:
    // Does nothing when the context has no actions. A std::exception from the preparation is
    // logged and goes no further.
    void openInvite();
    void refresh();
    void refreshCommands();

    ChatPaneContext &m_context;
    RoomHeaderTexts m_texts;
    Subscription m_roomSubscription;
    bool m_dark = false;
    bool m_settingsAction = false;
    // Must agree with the initial m_frame below: setDesktopLayout returns early on an equal value,
    // so a mismatch would keep the wrong frame until the layout is switched.
    bool m_desktopLayout = true;
    // No desktop window has system bars drawn over it: the top inset is none.
    HeaderFrame m_frame = headerFrame(true, 0);
    HeaderState m_header;
    BadgeLook m_badge;
    // Kept after use so that setDark and retranslate can rebuild the header without waiting for
    // another report from the scope.
    std::optional<ChatRoomInput> m_roomInput;
    RoomCommandListModel m_commands;
};

} // namespace varnesk
