/*
 * Runs the receiving side of a transfer as coroutines over one session held in m_session. An offer
 * passes the PIN check and parsing in handlePrepareUpload, then requestIncomingFiles opens the
 * session and either accepts by policy or waits on a completer that answer(), closeSession() or a
 * timer resolves. Accepted files get tokens, which handleUpload demands before it saves, and
 * maybeFinish sets the final status once no file is queued or sending. Other requests can run
 * while a coroutine is suspended, so the session id is compared again after the long waits.
 */
#include "core/receive/receivecontroller.h"

#include "core/filesaver.h"
#include "framework/errors.h"
#include "framework/http/httprequest.h"
#include "framework/logger.h"
#include "framework/text.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("ReceiveController");

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Wall-clock time, used for the session's end time. Intervals such as the PIN lockout and the idle
// limit use the QElapsedTimer members instead.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString destinationDirectory(const SettingsState &settings)
{
    if (settings.destination && !settings.destination->isEmpty())
        return *settings.destination;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // With no downloads location the result is a relative path, which resolves against the working
    // directory.
    if (downloads.isEmpty())
        return u"Varnesk"_s;
    return QDir(downloads).filePath(u"Varnesk"_s);
}

// Adds two sizes but stops at the largest qint64: max - 5 plus 10 gives max. Plain addition would
// overflow, and the sum of huge declared sizes could then compare as below autoSaveLimit. Only
// overflow upwards is handled, so callers pass non-negative values.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    return a + b;
}

// A respond on a connection the client already dropped has nobody to tell.
QCoro::Task<void> respondQuietly(HttpRequest &request, int status, std::optional<QString> message)
{
    try {
        if (message)
            co_await request.respondJson(status, JsonMessage(*message));
        else
            co_await request.respondJson(status);
    } catch (const std::exception &e) {
        // The failure ends here so that the caller carries on: handleUpload still has to reach
        // maybeFinish when the client has gone.
        log.fine(u"Answer not delivered: "_s + errorText(e));
    }
}

} // namespace

bool constantTimeEquals(const QString &a, const QString &b)
{
    // Both digests are 32 bytes long, so the loop below runs the same number of rounds whatever
    // the texts' lengths, and x[i] and y[i] are both in range.
    const QByteArray x = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray y = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    unsigned char diff = 0;
    // Differences are gathered with OR and there is no early exit, since leaving at the first
    // unequal byte would make the time depend on its position.
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

ReceiveController::ReceiveController(Environment environment, Limits limits)
    : m_env(std::move(environment)), m_limits(limits)
{
    // m_clock is never restarted: the times in m_pinMisses and m_pinLockedUntil are readings of it
    // and would lose their meaning.
    m_clock.start();
    m_idleSince.start();
    // Runs on a thread pool thread, so the lambda captures nothing and leaves the controller's
    // members alone.
    m_leftoversRemoved = QtConcurrent::run([] { return removeLeftoverPartFiles(); });
}

// Tells whether a new offer may replace the session. A waiting session never gives way here; it
// ends by an answer, closeSession() or the decision timeout.
bool ReceiveController::givesWay(const ReceiveSessionState &session) const
{
    switch (session.status) {
    case SessionStatus::finished:
    case SessionStatus::canceledBySender:
        return true;
    case SessionStatus::finishedWithErrors:
        // a failed file may be on its way again
        return m_uploadsRunning == 0;
    case SessionStatus::sending:
        // Both conditions count, as one long upload leaves m_idleSince untouched until it ends.
        // With the default of 300000 ms, a session last active 299999 ms ago stays and one at
        // 300000 ms gives way.
        return m_uploadsRunning == 0 && m_idleSince.elapsed() >= m_limits.idleSession.count();
    case SessionStatus::waiting:
        return false;
    }
    return false;
}

bool ReceiveController::pinLocked(const QString &ip)
{
    const auto it = m_pinLockedUntil.constFind(ip);
    if (it == m_pinLockedUntil.cend())
        return false;
    if (m_clock.elapsed() < *it)
        return true;
    // The lockout is over, so both records go and the address starts again with no misses.
    m_pinLockedUntil.remove(ip);
    m_pinMisses.remove(ip);
    return false;
}

// Keeps a sliding window of miss times per address. With the defaults, misses at 0, 10000, 20000,
// 30000 and 40000 ms lock the address until 100000 ms, whereas a miss at 60000 ms first drops the
// one from 0.
void ReceiveController::pinMissed(const QString &ip)
{
    const qint64 now = m_clock.elapsed();
    auto &misses = m_pinMisses[ip];
    misses.removeIf([&](qint64 t) { return now - t >= m_limits.pinWindow.count(); });
    misses.append(now);
    if (misses.size() >= m_limits.pinAttempts) {
        m_pinLockedUntil.insert(ip, now + m_limits.pinLockout.count());
        misses.clear();
    }
}

QCoro::Task<std::optional<PrepareUploadResponseDto>>
ReceiveController::handlePrepareUpload(bool https, qint64 port, HttpRequest &request)
{
    auto self = shared_from_this();
    if (m_session) {
        if (!givesWay(*m_session))
            co_return std::nullopt;
        // requestIncomingFiles refuses while a session exists, so the old one has to be closed
        // before the new offer gets that far.
        closeSession();
    }

    const QString ip = request.ip();
    const auto pin = m_env.settings().receivePin;
    if (pin && !pin->isEmpty()) {
        // Checked before the PIN is compared, so during a lockout even the right PIN is refused
        // and no further miss is recorded.
        if (pinLocked(ip))
            co_return std::nullopt;
        const auto given = request.queryParameter(u"pin");
        // A request without a PIN counts as a miss, just like a wrong one.
        if (!given || !constantTimeEquals(*given, *pin)) {
            pinMissed(ip);
            co_return std::nullopt;
        }
    }

    PrepareUploadRequestDto dto;
    try {
        const QString body = co_await request.readAsString();
        dto = PrepareUploadRequestDto::deserialize(body.toUtf8());
        for (const auto &[key, file] : dto.files) {
            // Uploads name their file by id: one without an id would stand in the session for ever.
            if (file.id.isEmpty())
                throw FormatException(u"A file without an id"_s);
        }
    } catch (const std::exception &e) {
        // A failed read, malformed JSON and a file without an id all end in the same refusal,
        // before any session is opened.
        log.warning(u"Malformed prepare-upload body"_s, e);
        co_return std::nullopt;
    }
    if (dto.files.isEmpty())
        co_return std::nullopt;

    const Device sender = dto.info.toDevice(ip, port, https);
    const QString directory = co_await resolveDestinationDirectory();
    // The map keys are dropped here: from now on a file is known by the id inside its FileDto.
    QList<FileDto> files;
    for (const auto &entry : dto.files)
        files.append(entry.second);

    const auto decision = co_await requestIncomingFiles(directory, std::move(files), sender);
    if (!decision)
        co_return std::nullopt;
    PrepareUploadResponseDto response{decision->sessionId, {}};
    // Nothing was chosen: the session is already closed, and the sender gets its id with an empty
    // file list rather than a refusal.
    if (decision->files.isEmpty())
        co_return response;
    if (!m_session || m_session->sessionId != decision->sessionId)
        co_return std::nullopt;
    // Only queued files get a token. Skipped ones keep none, and handleUpload turns away a file
    // without a token.
    for (auto &[id, f] : m_session->files) {
        if (f.status != FileStatus::queue)
            continue;
        f.token = newUuid();
        response.files.append({id, *f.token});
    }
    co_return response;
}

// Prefers the name the user gave a favourite with the same fingerprint over the one the sender
// claims. Unreadable favourites only cost that name; the offer goes on.
QString ReceiveController::resolveSenderAlias(const Device &sender) const
{
    QList<FavoriteDevice> favorites;
    try {
        favorites = m_env.favorites();
    } catch (const std::exception &e) {
        log.warning(u"Favourites unreadable, deciding without them"_s, e);
    }
    for (const auto &f : favorites) {
        if (f.fingerprint == sender.fingerprint)
            return f.alias;
    }
    return sender.alias;
}

QCoro::Task<std::optional<ReceiveController::Decision>>
ReceiveController::requestIncomingFiles(QString directory, QList<FileDto> files, Device sender)
{
    auto self = shared_from_this();
    // Checked again because reading the body suspended the caller, and another offer may have
    // opened a session meanwhile. Nothing suspends between here and the assignment to m_session,
    // so two offers can't both pass.
    if (m_session || files.isEmpty())
        co_return std::nullopt;

    ReceiveSessionState session;
    session.sessionId = newUuid();
    session.status = SessionStatus::waiting;
    session.sender = sender;
    session.senderAlias = resolveSenderAlias(sender);
    for (const auto &f : files) {
        ReceivingFile rf;
        rf.file = f;
        // A repeated id replaces the earlier entry in its place, which keeps ids unique in the
        // session. Its size still counts twice in the total below.
        if (auto *existing = session.file(f.id))
            *existing = rf;
        else
            session.files.append({f.id, rf});
    }
    session.destinationDirectory = directory;
    session.cacheDirectory = directory;
    session.hasResponseHandler = true;
    m_session = session;
    Completer<Answer> channel;
    m_answer = channel;
    const QString id = session.sessionId;

    const SettingsState settings = m_env.settings();
    // A negative size declares none: such an offer may be of any length, so it is put to the
    // user as one above the limit is.
    qint64 total = 0;
    bool undeclared = false;
    for (const auto &f : files) {
        undeclared = undeclared || f.size < 0;
        total = saturatingAdd(total, std::max<qint64>(f.size, 0));
    }
    // A lone text file with a preview is a message and is put to the user under every policy.
    // Otherwise autoSaveWithinLimit asks only above the limit: a total of exactly 157286400 is
    // accepted without asking.
    const bool ask = session.message().has_value()
                     || settings.receiveConfirmPolicy == ReceiveConfirmPolicy::alwaysConfirm
                     || (settings.receiveConfirmPolicy == ReceiveConfirmPolicy::autoSaveWithinLimit
                         && (undeclared || total > autoSaveLimit));

    Answer answer;
    if (ask) {
        m_env.publish(m_session);
        // Lives in the coroutine frame, so leaving this block destroys it and a decision made in
        // time cancels the timeout.
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [channel, alias = sender.alias]() mutable {
            if (channel.isCompleted())
                return;
            log.warning(u"Incoming receive decision timed out for "_s + logSafe(alias));
            channel.complete(std::nullopt);
        });
        timer.start(m_limits.decisionTimeout);
        answer = co_await channel.future();
    } else {
        QHash<QString, QString> all;
        for (const auto &[fid, f] : session.files)
            all.insert(fid, f.file.fileName);
        answer = all;
        channel.complete(answer);
    }

    // The session may have been closed or replaced during the wait. Going on without comparing ids
    // would apply this answer to another offer.
    if (!m_session || m_session->sessionId != id)
        co_return std::nullopt;
    m_answer.reset();
    m_session->hasResponseHandler = false;
    // handleCancel only marks the status while the user is deciding, so an accept that arrives
    // after it is dropped here.
    if (!answer || m_session->status == SessionStatus::canceledBySender) {
        closeSession();
        co_return std::nullopt;
    }
    if (answer->isEmpty()) {
        closeSession();
        co_return Decision{id, {}};
    }
    // For files a and b and an answer naming only a, a is queued under the chosen name and b is
    // skipped. Ids in the answer that the session lacks have no effect.
    for (auto &[fid, f] : m_session->files) {
        const auto name = answer->constFind(fid);
        if (name != answer->cend()) {
            f.status = FileStatus::queue;
            f.desiredName = *name;
        } else {
            f.status = FileStatus::skipped;
        }
    }
    m_session->status = SessionStatus::sending;
    m_uploadsRunning = 0;
    m_idleSince.restart();
    co_return Decision{id, *answer};
}

void ReceiveController::answer(Answer value)
{
    if (!m_session || !m_answer)
        return;
    // Taking the channel out of m_answer first means it is completed once; a second accept or
    // decline finds none and returns.
    auto channel = std::move(*m_answer);
    m_answer.reset();
    m_session->hasResponseHandler = false;
    channel.complete(std::move(value));
}

void ReceiveController::acceptFileRequest(QHash<QString, QString> files)
{
    answer(std::move(files));
}

void ReceiveController::declineFileRequest()
{
    answer(std::nullopt);
}

// Ends the session in any state. An open decision is completed as declined, so that the coroutine
// waiting on it resumes and finds its session gone.
void ReceiveController::closeSession()
{
    if (m_answer) {
        auto channel = std::move(*m_answer);
        m_answer.reset();
        channel.complete(std::nullopt);
    }
    m_session.reset();
    m_uploadsRunning = 0;
    m_env.publish(std::nullopt);
}

QCoro::Task<QString> ReceiveController::resolveDestinationDirectory()
{
    co_return destinationDirectory(m_env.settings());
}

void ReceiveController::updateFile(const QString &fileId,
                                   const std::function<void(ReceivingFile &)> &change)
{
    if (!m_session)
        return;
    if (auto *f = m_session->file(fileId))
        change(*f);
}

// Settles the session once each file is finished, failed or skipped. It can run again after a
// retry: finished plus failed gives finishedWithErrors, and when the failed file then succeeds the
// status becomes finished.
void ReceiveController::maybeFinish()
{
    if (!m_session)
        return;
    bool failed = false;
    for (const auto &[id, f] : m_session->files) {
        if (f.status == FileStatus::queue || f.status == FileStatus::sending)
            return;
        failed = failed || f.status == FileStatus::failed;
    }
    m_session->status = failed ? SessionStatus::finishedWithErrors : SessionStatus::finished;
    m_session->endTime = nowMs();
    m_env.publish(m_session);
}

QCoro::Task<void> ReceiveController::handleUpload(HttpRequest &request, bool isV2)
{
    auto self = shared_from_this();
    if (!m_session)
        co_return co_await respondQuietly(request, 409, u"No session"_s);
    if (request.ip() != m_session->sender.ip.value_or(QString()))
        co_return co_await respondQuietly(request, 403, u"Invalid IP"_s);
    // finishedWithErrors is let in so that the sender can retry a failed file with its token.
    if (m_session->status != SessionStatus::sending
        && m_session->status != SessionStatus::finishedWithErrors)
        co_return co_await respondQuietly(request, 409, u"Wrong state"_s);
    const auto fileId = request.queryParameter(u"fileId");
    const auto token = request.queryParameter(u"token");
    const auto sessionId = request.queryParameter(u"sessionId");
    if (!fileId || !token || (isV2 && !sessionId))
        co_return co_await respondQuietly(request, 400, u"Missing parameters"_s);
    if (isV2 && *sessionId != m_session->sessionId)
        co_return co_await respondQuietly(request, 403, u"Invalid session id"_s);
    const ReceivingFile *found = m_session->file(*fileId);
    if (!found || !found->token || !constantTimeEquals(*found->token, *token))
        co_return co_await respondQuietly(request, 403, u"Invalid token"_s);

    // Copied before the first suspension: closing the session during the save would leave found
    // dangling.
    const ReceivingFile file = *found;
    const QString id = m_session->sessionId;
    const QString directory = m_session->destinationDirectory;
    updateFile(*fileId, [](ReceivingFile &f) { f.status = FileStatus::sending; });
    ++m_uploadsRunning;

    std::optional<QDateTime> modified;
    if (file.file.metadata)
        modified = file.file.metadata->modified;
    std::optional<QString> savedPath;
    std::optional<QString> error;
    try {
        savedPath = co_await saveFile(directory, file.desiredName.value_or(file.file.fileName),
                                      file.file.size, file.file.hash, request.body(),
                                      [](qint64) {}, modified);
    } catch (const std::exception &e) {
        log.warning(u"Failed to save "_s + logSafe(file.file.fileName), e);
        error = errorText(e);
    }

    // closeSession() sets m_uploadsRunning to zero, so an upload that outlived its session must
    // not decrement the counter or touch a file of the next one.
    const bool sameSession = m_session && m_session->sessionId == id;
    if (sameSession) {
        --m_uploadsRunning;
        m_idleSince.restart();
        updateFile(*fileId, [&](ReceivingFile &f) {
            if (savedPath) {
                f.status = FileStatus::finished;
                f.path = savedPath;
                f.errorMessage = std::nullopt;
            } else {
                f.status = FileStatus::failed;
                f.errorMessage = error;
            }
        });
    }
    if (savedPath)
        co_await respondQuietly(request, 200, std::nullopt);
    else
        co_await respondQuietly(request, 500, u"Could not save file"_s);
    if (sameSession)
        maybeFinish();
}

QCoro::Task<void> ReceiveController::handleCancel(HttpRequest &request, bool isV2)
{
    auto self = shared_from_this();
    if (!m_session)
        co_return co_await respondQuietly(request, 200, std::nullopt);
    // While the offer is waiting the sender has not yet received the session id, so only its
    // address is checked.
    if (isV2 && m_session->status != SessionStatus::waiting) {
        const auto sessionId = request.queryParameter(u"sessionId");
        if (!sessionId || *sessionId != m_session->sessionId)
            co_return co_await respondQuietly(request, 403, u"Invalid session id"_s);
    }
    if (request.ip() != m_session->sender.ip.value_or(QString()))
        co_return co_await respondQuietly(request, 403, u"Invalid IP"_s);
    // The session stays in place with this status: later uploads are answered 409, and givesWay
    // lets the next offer replace it.
    m_session->status = SessionStatus::canceledBySender;
    m_session->endTime = nowMs();
    m_env.publish(m_session);
    co_await respondQuietly(request, 200, std::nullopt);
}

} // namespace varnesk
