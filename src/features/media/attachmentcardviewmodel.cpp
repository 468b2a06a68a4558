/*
 * Keeps the inputs of one attachment card and derives from them what the view shows. An input
 * setter stores its value, emits inputChanged and calls refresh(), which tests the local file,
 * drops progress that no longer applies, takes a new decision from the rules and emits
 * stateChanged. Taps and menu choices run as coroutines that call the actions and report through
 * toasts. The card may be destroyed while one of them is suspended, so a flow that needs the card
 * after an await checks a guarded pointer first.
 */
#include "features/media/attachmentcardviewmodel.h"

#include "db/roomenums.h"
#include "features/common/localetexts.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/json.h"
#include "framework/logger.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"
#include "widgets/idialogpresenter.h"
#include "widgets/toastcenter.h"

#include <QFileInfo>

#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("AttachmentCard");

constexpr int imageDecodeWidth = 220;
// The keys tie the menu's answer back to an action: runMenu() puts them in the entries and
// compares the chosen one with them.
const QString copyImageKey = u"copyImage"_s;
const QString revealKey = u"revealInFolder"_s;

} // namespace

AttachmentCardViewModel::AttachmentCardViewModel(QObject *parent)
    : QObject(parent)
{
    // Makes the decision match the default inputs before a property is set: pending and without a
    // path, so a card that needs a download.
    refresh();
}

AttachmentCardViewModel::~AttachmentCardViewModel() = default;

void AttachmentCardViewModel::setActions(std::shared_ptr<IAttachmentActions> actions)
{
    m_actions = std::move(actions);
    // Other actions may test files in another way, so the result kept for the current path is
    // discarded.
    m_tested = false;
    refresh();
}

void AttachmentCardViewModel::setLocale(LocaleSettings *locale)
{
    // The second line and the size text are made in the locale's language.
    moveToLocale(this, m_locale, locale, &AttachmentCardViewModel::stateChanged);
}

void AttachmentCardViewModel::componentComplete()
{
    // A locale given earlier through setLocale() takes precedence over the scope's.
    if (!m_locale)
        setLocale(scopeLocale(this));
}

// The shared body of the plain setters. An equal value returns early, so a repeated binding causes
// no signals. While inputChanged is emitted the new value is already stored but the decision is
// still the previous one; refresh() renews it afterwards.
#define VARNESK_CARD_SETTER(name, field, type)                                                     \
    void AttachmentCardViewModel::name(type value)                                                     \
    {                                                                                              \
        if (field == value)                                                                        \
            return;                                                                                \
        field = value;                                                                             \
        Q_EMIT inputChanged();                                                                     \
        refresh();                                                                                 \
    }

VARNESK_CARD_SETTER(setAttachmentId, m_attachmentId, const QString &)
VARNESK_CARD_SETTER(setRoomId, m_roomId, const QString &)
VARNESK_CARD_SETTER(setFileName, m_input.fileName, const QString &)
VARNESK_CARD_SETTER(setSize, m_size, qint64)
VARNESK_CARD_SETTER(setIsMine, m_input.isMine, bool)
VARNESK_CARD_SETTER(setImageOnly, m_input.imageOnly, bool)
VARNESK_CARD_SETTER(setDark, m_dark, bool)
VARNESK_CARD_SETTER(setTransferState, m_input.transferState, AttachmentTransferState)
#undef VARNESK_CARD_SETTER

void AttachmentCardViewModel::setDevicePixelRatio(qreal dpr)
{
    // A view not yet on a screen reports 0.
    if (dpr <= 0 || qFuzzyCompare(dpr, m_dpr))
        return;
    m_dpr = dpr;
    Q_EMIT inputChanged();
    // The decision does not depend on the ratio, but decodeWidth does, and it is announced by the
    // stateChanged that refresh() emits.
    refresh();
}

void AttachmentCardViewModel::setImageSize(QSize size)
{
    if (size == m_imageSize)
        return;
    // The picture's size and the broken flag affect the box only, not the decision, so the signal
    // is enough and refresh() is not needed.
    m_imageSize = size;
    Q_EMIT stateChanged();
}

void AttachmentCardViewModel::setImageBroken(bool broken)
{
    if (broken == m_imageBroken)
        return;
    m_imageBroken = broken;
    Q_EMIT stateChanged();
}

void AttachmentCardViewModel::setLocalPath(const QString &path)
{
    // The rules ask whether there is a path, so an empty one has to become none; otherwise the
    // card would count as having a local file.
    const std::optional<QString> next = path.isEmpty() ? std::nullopt : std::optional(path);
    if (next == m_input.localPath)
        return;
    m_input.localPath = next;
    Q_EMIT inputChanged();
    refresh();
}

QString AttachmentCardViewModel::transferState() const
{
    return enumName(m_input.transferState);
}

void AttachmentCardViewModel::setTransferState(const QString &state)
{
    // An unknown name counts as pending, so the card offers a download when it has no local path.
    setTransferState(
        enumByName<AttachmentTransferState>(state).value_or(AttachmentTransferState::Pending));
}

void AttachmentCardViewModel::setDurationMs(qint64 ms)
{
    // A duration of 0 is kept as a value here; the formatting is what leaves it out of the text.
    const std::optional<qint64> next = ms < 0 ? std::nullopt : std::optional(ms);
    if (next == m_input.durationMs)
        return;
    m_input.durationMs = next;
    Q_EMIT inputChanged();
    refresh();
}

void AttachmentCardViewModel::setDownloadProgress(std::optional<std::optional<double>> fraction)
{
    // No check is needed here: refresh() drops the value again at once if the card needs no
    // download.
    m_downloadProgress = fraction;
    refresh();
}

void AttachmentCardViewModel::setTransferProgress(std::optional<std::optional<double>> fraction)
{
    m_transferProgress = fraction;
    refresh();
}

void AttachmentCardViewModel::refreshLocalFileExists()
{
    // Once per path: a file removed later under the same path still counts as present.
    if (m_tested && m_testedPath == m_input.localPath)
        return;
    m_tested = true;
    m_testedPath = m_input.localPath;
    m_input.fileExists = m_input.localPath
        && (m_actions ? m_actions->fileExists(*m_input.localPath) : QFileInfo(*m_input.localPath).isFile());
}

void AttachmentCardViewModel::refresh()
{
    refreshLocalFileExists();
    // Progress is dropped once it no longer matters, so a later need starts from none.
    AttachmentCardInput probe = m_input;
    // Neither watch flag depends on this one, so a first decision without it can tell which
    // progress still matters. Only then is the flag set from what is left, so that the final
    // decision and the stored progress agree.
    probe.downloadProgressPresent = false;
    const AttachmentCardDecision watch = decideAttachmentCard(probe);
    if (!watch.needsDownload)
        m_downloadProgress.reset();
    if (!watch.watchesTransfer)
        m_transferProgress.reset();
    m_input.downloadProgressPresent = m_downloadProgress.has_value();
    m_decision = decideAttachmentCard(m_input);
    Q_EMIT stateChanged();
}

bool AttachmentCardViewModel::imageForm() const
{
    return m_decision.presentation == AttachmentPresentation::ImageOnly
        || m_decision.presentation == AttachmentPresentation::ImageUnderText;
}

QUrl AttachmentCardViewModel::imageSource() const
{
    return imageForm() && m_decision.actionPath ? QUrl::fromLocalFile(*m_decision.actionPath) : QUrl();
}

int AttachmentCardViewModel::decodeWidth() const
{
    // The picture boxes are at most 220 wide in logical pixels, so this is the width in device
    // pixels: 330 at a ratio of 1.5.
    return int(std::lround(imageDecodeWidth * m_dpr));
}

qreal AttachmentCardViewModel::progressFraction() const
{
    const auto &progress = m_decision.showDownloadProgress ? m_downloadProgress : m_transferProgress;
    // No event yet and an event without a known fraction both give -1.
    return progress && *progress ? **progress : -1;
}

QString AttachmentCardViewModel::secondLine() const
{
    const Translations &t = texts();
    // value_or() flattens the two levels: without an event, as with an unknown fraction, the text
    // comes without a percentage.
    if (m_decision.showDownloadProgress)
        return downloadProgressText(t, m_downloadProgress.value_or(std::nullopt));
    if (m_decision.showTransferProgress)
        return transferProgressText(t, m_decision.direction,
                                    m_transferProgress.value_or(std::nullopt));
    return attachmentInfoText(t, m_decision, m_size, m_input.durationMs);
}

QColor AttachmentCardViewModel::secondaryColor() const
{
    if (m_input.isMine)
        return QColor(Qt::white);
    return brokenIconColor();
}

QColor AttachmentCardViewModel::brokenIconColor() const
{
    return QColor::fromRgba(m_dark ? 0xFF909090 : 0xFF6B6B6B);
}

const Translations &AttachmentCardViewModel::texts() const
{
    // The actions' texts win over the card's locale, which is read only when there are no actions.
    if (m_actions)
        return m_actions->texts();
    return translationsOf(m_locale);
}

void AttachmentCardViewModel::toast(const QString &message) const
{
    ToastCenter::showWith(m_actions ? m_actions->toasts() : nullptr, message);
}

void AttachmentCardViewModel::tap()
{
    detached(runTap(), log, u"attachment tap"_s);
}

void AttachmentCardViewModel::openMenu(QPointF position)
{
    detached(runMenu(position), log, u"attachment menu"_s);
}

QCoro::Task<void> AttachmentCardViewModel::runTap()
{
    // A copy, because refresh() may replace the member while this flow is suspended.
    const AttachmentCardDecision d = m_decision;
    const QString path = d.actionPath.value_or(QString());
    switch (d.tap) {
    case AttachmentTapAction::Nothing:
        break;
    case AttachmentTapAction::Download: {
        auto task = startDownload();
        co_await task;
        break;
    }
    case AttachmentTapAction::Preview:
        if (m_actions) {
            auto task = m_actions->preview(m_input.fileName, path);
            co_await task;
        }
        break;
    case AttachmentTapAction::RevealInFolder: {
        auto task = revealInFolder(path);
        co_await task;
        break;
    }
    case AttachmentTapAction::OpenVideo: {
        if (!m_actions)
            break;
        QPointer self(this);
        // Taken before the await, so that the message names the video that was tapped even if the
        // card has been given another file since.
        const QString name = m_input.fileName;
        auto task = m_actions->openWithDefaultApp(path);
        const bool opened = co_await task;
        if (self && !opened)
            toast(texts::chatOpenVideoFailed(texts(), name));
        break;
    }
    }
}

QCoro::Task<void> AttachmentCardViewModel::runMenu(QPointF position)
{
    IDialogPresenter *presenter = m_actions ? m_actions->presenter() : nullptr;
    // hasMenu() is true only with an action path, which is what allows the dereference below.
    if (!hasMenu() || !presenter)
        co_return;
    QList<MenuEntry> entries;
    const Translations &t = texts();
    for (const AttachmentMenuAction action : m_decision.menu) {
        if (action == AttachmentMenuAction::CopyImage)
            entries.append({copyImageKey, t.text(TextKey::chatCopyImage), u"\ue09e"_s});
        else
            entries.append({revealKey, t.text(TextKey::chatOpenFolder), u"\ue247"_s});
    }
    // Fixed before the menu opens: the choice acts on the file the menu was opened for, even if
    // the card's path changes meanwhile.
    const QString path = *m_decision.actionPath;
    QPointer self(this);
    auto task = presenter->menu(entries, position);
    const std::optional<QString> chosen = co_await task;
    // No choice means there is nothing to do.
    if (!self || !chosen)
        co_return;
    if (*chosen == copyImageKey) {
        auto copy = copyImage(path);
        co_await copy;
    } else if (*chosen == revealKey) {
        auto reveal = revealInFolder(path);
        co_await reveal;
    }
}

QCoro::Task<void> AttachmentCardViewModel::startDownload()
{
    // The flag keeps a second tap from starting another download, and through refresh() it shows
    // the progress row before the first event arrives.
    if (m_input.downloading || !m_actions)
        co_return;
    m_input.downloading = true;
    refresh();
    QPointer self(this);
    // Kept as text so that the toast comes after the check that the card still exists.
    std::optional<QString> failure;
    try {
        auto task = m_actions->download(m_attachmentId, m_roomId);
        co_await task;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure)
        toast(texts::chatDownloadFailed(texts(), *failure));
    // Cleared after success and failure alike, so that a failed download can be tried again with a
    // tap.
    m_input.downloading = false;
    refresh();
}

QCoro::Task<void> AttachmentCardViewModel::revealInFolder(QString path)
{
    if (!m_actions)
        co_return;
    QPointer self(this);
    auto task = m_actions->revealInFolder(path);
    const bool opened = co_await task;
    // Both outcomes are reported, as long as the card is still there to find its texts and toast
    // center.
    if (self)
        toast(texts().text(opened ? TextKey::chatFolderOpened : TextKey::chatOpenFolderFailed));
}

QCoro::Task<void> AttachmentCardViewModel::copyImage(QString path)
{
    if (!m_actions)
        co_return;
    QPointer self(this);
    auto task = m_actions->copyImage(path);
    const bool copied = co_await task;
    if (self)
        toast(texts().text(copied ? TextKey::generalCopiedToClipboard : TextKey::chatCopyImageFailed));
}

} // namespace varnesk
