/*
 * Presents one offer from a stored session and lets it be answered at most once. Title and count
 * are built from the current translations on each read, so textsChanged is enough to refresh them.
 * Accept and decline both end in answer, which checks the live session through IReceiveAnswers,
 * closes the dialog and then passes the answer on.
 */
#include "features/shell/receiverequestviewmodel.h"

#include "features/common/bytetext.h"
#include "features/common/localetexts.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace varnesk {

ReceiveRequestTexts ReceiveRequestTexts::from(const Translations &texts)
{
    ReceiveRequestTexts t;
    t.decline = texts.text(TextKey::chatReceiveRequestDecline);
    t.accept = texts.text(TextKey::chatReceiveRequestAccept);
    return t;
}

// The message is taken from m_session, not from the moved-from parameter, so m_session must stay
// declared before m_message.
ReceiveRequestViewModel::ReceiveRequestViewModel(ReceiveSessionState session,
                                                 std::shared_ptr<IReceiveAnswers> answers, LocaleSettings &locale,
                                                 QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_message(m_session.message())
    , m_answers(std::move(answers))
    , m_locale(locale)
{
    followLocaleTexts(this, m_locale, m_texts, &ReceiveRequestViewModel::textsChanged);
}

QString ReceiveRequestViewModel::title() const
{
    const Translations &texts = m_locale.translations();
    return m_message ? texts::chatReceiveRequestSentMessage(texts, m_session.senderAlias)
                     : texts::chatReceiveRequestWantsToSendFiles(texts, m_session.senderAlias);
}

QString ReceiveRequestViewModel::countText() const
{
    return texts::chatReceiveRequestFileCount(m_locale.translations(),
                                              QString::number(m_session.files.size()));
}

QVariantList ReceiveRequestViewModel::files() const
{
    QVariantList rows;
    for (const auto &[id, file] : m_session.files)
        rows.append(QVariantMap{{u"name"_s, file.file.fileName},
                                {u"size"_s, formatBytes(file.file.size)}});
    return rows;
}

// Every offered file is accepted under its own name; there is no partial choice here.
QHash<QString, QString> ReceiveRequestViewModel::acceptMap() const
{
    QHash<QString, QString> map;
    for (const auto &[id, file] : m_session.files)
        map.insert(id, file.file.fileName);
    return map;
}

void ReceiveRequestViewModel::accept()
{
    answer(acceptMap());
}

void ReceiveRequestViewModel::decline()
{
    // An absent map means declined, which differs from an empty map.
    answer(std::nullopt);
}

bool ReceiveRequestViewModel::stillWaiting() const
{
    // Without an answers object there is no current session, so the result is false.
    const std::optional<ReceiveSessionState> current =
        m_answers ? m_answers->currentSession() : std::nullopt;
    // The id alone is not enough: the same session may have moved on from waiting, for instance
    // after being cancelled.
    return current && current->sessionId == m_session.sessionId
        && current->status == SessionStatus::waiting;
}

void ReceiveRequestViewModel::answer(ReceiveController::Answer value)
{
    if (m_answered)
        return;
    // Set before finished is emitted, so a close handler that calls decline in turn cannot send a
    // second answer.
    m_answered = true;
    // Read before the dialog goes, which may end this object's view.
    const bool forThisOffer = stillWaiting();
    Q_EMIT finished();
    if (forThisOffer && m_answers)
        m_answers->respond(std::move(value));
}

} // namespace varnesk
