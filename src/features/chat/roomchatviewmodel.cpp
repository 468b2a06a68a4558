/*
 * Ties the pane's four parts together over one context that holds the room id, the locale and the
 * services. Setters fill the context, completion adds what is still absent from the provider
 * scope, and binding then points the timeline and the header at the current room. Theme and locale
 * changes are passed on to the parts that depend on them.
 */
#include "features/chat/roomchatviewmodel.h"

#include "features/chat/providerroomchatactions.h"
#include "features/common/localetexts.h"
#include "features/common/providerscope.h"
#include "i18n/localesettings.h"
#include "providers/settingsproviders.h"

namespace varnesk {

RoomChatViewModel::RoomChatViewModel(QObject *parent)
    : QObject(parent)
    , m_context(this)
    , m_header(m_context, this)
    , m_timeline(m_context, this)
    , m_composer(m_context, this)
    , m_messageActions(m_context, m_timeline, this)
{
    connect(&m_header, &RoomHeaderViewModel::deviceListRequested, this,
            &RoomChatViewModel::deviceListRequested);
    connect(&m_header, &RoomHeaderViewModel::inviteRequested, this, &RoomChatViewModel::inviteRequested);
    // Leaving is handled inside the pane by the message actions, while the header's other requests
    // go out to the view.
    connect(&m_header, &RoomHeaderViewModel::leaveRequested, &m_messageActions,
            &MessageActionsViewModel::leave);
    connect(&m_header, &RoomHeaderViewModel::focusCleared, this, &RoomChatViewModel::focusCleared);
    connect(&m_composer, &ComposerViewModel::focusCleared, this, &RoomChatViewModel::focusCleared);
    connect(&m_messageActions, &MessageActionsViewModel::focusCleared, this,
            &RoomChatViewModel::focusCleared);
}

RoomChatViewModel::~RoomChatViewModel() = default;

void RoomChatViewModel::setRoomId(const QString &roomId)
{
    if (roomId == m_context.roomId)
        return;
    // The id must be in the shared context before bind(), as the parts get no room id of their
    // own. A room id set from QML arrives before completion, so bind() can run here first and
    // again in componentComplete().
    m_context.roomId = roomId;
    Q_EMIT roomIdChanged();
    bind();
}

void RoomChatViewModel::setLocale(LocaleSettings *locale)
{
    moveToLocale(this, m_context.locale, locale, &RoomChatViewModel::retranslate);
}

void RoomChatViewModel::componentComplete()
{
    if (!m_context.scope)
        m_context.scope = providerScope(this);
    if (!m_context.scope)
        return;
    if (!m_context.locale)
        setLocale(m_context.scope->read(localeSettingsProvider));
    setActions(std::make_shared<ProviderRoomChatActions>(*m_context.scope));
    if (!m_context.roomFlows)
        m_context.roomFlows = roomFlowEnvironment(*m_context.scope, this);
    // Comes last, so the parts bind with scope, locale, actions and room flows in place.
    bind();
}

void RoomChatViewModel::bind()
{
    m_timeline.bind();
    m_header.bind();
}

void RoomChatViewModel::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    m_timeline.setDark(dark);
    m_header.setDark(dark);
    Q_EMIT darkChanged();
}

void RoomChatViewModel::retranslate()
{
    m_timeline.retranslate();
    m_header.retranslate();
    m_composer.retranslate();
    m_messageActions.retranslate();
}

} // namespace varnesk
