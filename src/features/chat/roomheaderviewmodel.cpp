/*
 * Reduces the latest room input, the dark flag and the translations to a header state and a badge
 * look, and turns commands into signals or calls on the context's actions. Input arrives through
 * the subscription made by bind, is stored by applyRoom and recomputed by refresh; theme and
 * language changes enter at refresh with the stored input. The command list is updated from the
 * stored header, so that header must be assigned first.
 */
#include "features/chat/roomheaderviewmodel.h"

#include "features/chat/chatpanecontext.h"
#include "framework/logger.h"
#include "i18n/translations.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("RoomChatView");

} // namespace

RoomHeaderTexts RoomHeaderTexts::from(const Translations &texts)
{
    return {
        .groupList = texts.text(TextKey::chatGroupList),
        .deviceName = texts.text(TextKey::settingsTabNetworkAliasDialogTitle),
        .deviceList = texts.text(TextKey::chatDeviceList),
    };
}

RoomHeaderViewModel::RoomHeaderViewModel(ChatPaneContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_texts(RoomHeaderTexts::from(context.texts()))
{
    // No room input exists yet, so this computes the roomless header: no room, 0 devices, no local
    // address.
    refresh();
    m_commands.setTexts(m_context.texts());
}

void RoomHeaderViewModel::bind()
{
    // Assigned empty before the check, so a call without a room id or scope leaves no subscription
    // to an earlier room.
    m_roomSubscription = {};
    if (m_context.roomId.isEmpty() || !m_context.scope)
        return;
    m_roomSubscription = m_context.scope->listen<ChatRoomInput>(
        chatRoomInput(m_context.roomId),
        [this](const std::optional<ChatRoomInput> &, const ChatRoomInput &input) {
            applyRoom(input);
        },
        true);
}

void RoomHeaderViewModel::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    refresh();
}

void RoomHeaderViewModel::setSettingsAction(bool shown)
{
    if (shown == m_settingsAction)
        return;
    m_settingsAction = shown;
    // Called directly because refresh would find header and badge unchanged and return before it
    // updates the commands.
    refreshCommands();
    Q_EMIT settingsActionChanged();
}

void RoomHeaderViewModel::setDesktopLayout(bool desktop)
{
    if (desktop == m_desktopLayout)
        return;
    m_desktopLayout = desktop;
    m_frame = headerFrame(desktop, 0);
    Q_EMIT frameChanged();
}

void RoomHeaderViewModel::retranslate()
{
    // The context must already hold the new translations, since all three steps read them from
    // there.
    m_texts = RoomHeaderTexts::from(m_context.texts());
    refresh();
    m_commands.setTexts(m_context.texts());
    Q_EMIT textsChanged();
}

void RoomHeaderViewModel::applyRoom(const ChatRoomInput &input)
{
    m_roomInput = input;
    refresh();
}

void RoomHeaderViewModel::refresh()
{
    // These stay empty without input. An input without a room still supplies the device count and
    // local address.
    std::optional<HeaderRoom> room;
    std::optional<QString> roomId;
    int deviceCount = 0;
    std::optional<QString> localIp;
    if (m_roomInput) {
        deviceCount = m_roomInput->deviceCount;
        localIp = m_roomInput->localIp;
        if (const auto &r = m_roomInput->room) {
            room = HeaderRoom{
                r->isOwner, r->ownerOnline, r->ownerIp,
                roomOwnerDisplayName(r->isOwner, m_roomInput->localAlias, r->ownerAlias, r->name)};
            roomId = r->roomId;
        }
    }
    const BadgeLook badge = roomBadgeLook(roomId, m_dark);
    HeaderState header = headerState(room, deviceCount, localIp, m_context.texts());
    // Both must match to skip the signal: a theme switch that alters only the badge still gets
    // through.
    if (header == m_header && badge == m_badge)
        return;
    m_header = std::move(header);
    m_badge = badge;
    refreshCommands();
    Q_EMIT headerChanged();
}

void RoomHeaderViewModel::refreshCommands()
{
    m_commands.setState({m_header.hasRoom, m_header.showLeave, m_settingsAction});
}

void RoomHeaderViewModel::run(RoomCommandListModel::Command command)
{
    using Command = RoomCommandListModel::Command;
    // Handled ahead of the room check, so settings can be opened with no room.
    if (command == Command::Settings) {
        Q_EMIT settingsRequested();
        return;
    }
    if (!m_header.hasRoom)
        return;
    switch (command) {
    case Command::DeviceList:
        Q_EMIT focusCleared();
        Q_EMIT deviceListRequested(m_context.roomId);
        break;
    case Command::Invite: openInvite(); break;
    case Command::Leave:
        // Checked again here, so a leave command that arrives while leaving is not offered does
        // nothing.
        if (m_header.showLeave)
            Q_EMIT leaveRequested();
        break;
    case Command::Settings: break;
    }
}

void RoomHeaderViewModel::openInvite()
{
    if (!m_context.actions)
        return;
    const QString roomId = m_context.roomId;
    InvitePreparation prepared;
    try {
        prepared = m_context.actions->prepareInvite(roomId);
    } catch (const std::exception &error) {
        log.warning(u"The invitation of "_s + roomId + u" could not be prepared"_s, error);
        return;
    }
    // Three outcomes: dialog content goes to the view, a string is shown as a toast, anything else
    // is only logged.
    if (const auto *content = std::get_if<InviteDialogContent>(&prepared))
        Q_EMIT inviteRequested(content->inviteUri, content->factText);
    else if (const auto *unavailable = std::get_if<QString>(&prepared))
        m_context.toast(*unavailable);
    else
        log.warning(u"The invitation of "_s + roomId + u" could not be encoded"_s);
}

void RoomHeaderViewModel::requestRename()
{
    // The callback holds a QPointer instead of a bare this, so it can still be called after this
    // object is destroyed and then answers false.
    if (m_header.showEdit && m_context.actions)
        m_context.actions->renameDevice(m_context.presenter(), m_context.toasts(), [self = QPointer(this)] {
            return !self.isNull();
        });
}

} // namespace varnesk
