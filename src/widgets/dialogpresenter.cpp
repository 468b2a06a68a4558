/*
 * Turns a dialog into something a coroutine can await. A request method stores its data, calls
 * open and suspends on the future in m_pending; the view's answer reaches finish, which completes
 * that future. Each answer method first compares m_kind, so an answer meant for another kind of
 * dialog is ignored.
 */
#include "widgets/dialogpresenter.h"

#include "framework/async/completer.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace varnesk {

struct DialogPresenter::Pending
{
    Completer<std::optional<QString>> answer;
};

DialogPresenter::DialogPresenter(QObject *parent)
    : QObject(parent)
{
}

// A flow still waiting is answered as if the user had dismissed the dialog.
DialogPresenter::~DialogPresenter()
{
    if (m_pending)
        m_pending->answer.complete(std::nullopt);
}

DialogPresenter *DialogPresenter::of(const QObject *viewObject)
{
    QQmlEngine *engine = viewObject ? qmlEngine(viewObject) : nullptr;
    if (!engine)
        return nullptr;
    // The id is negative while the QML type is not registered; the caller then gets null, as it
    // does for an object without an engine.
    const int id = qmlTypeId("Varnesk.Widgets", 1, 0, "DialogPresenter");
    return id < 0 ? nullptr : engine->singletonInstance<DialogPresenter *>(id);
}

void DialogPresenter::open(QString kind)
{
    if (m_pending)
        m_pending->answer.complete(std::nullopt);
    m_pending = std::make_shared<Pending>();
    m_kind = std::move(kind);
    // Comes last, when request, kind and pending answer are all in place, so bindings that re-read
    // on it see the new request whole.
    Q_EMIT requestChanged();
}

void DialogPresenter::finish(std::optional<QString> answer)
{
    if (!m_pending)
        return;
    // Detached before the signal and the answer, so code they run finds no request open and a
    // second answer returns early.
    const auto pending = std::exchange(m_pending, nullptr);
    m_kind.clear();
    Q_EMIT requestChanged();
    pending->answer.complete(std::move(answer));
}

QCoro::Task<bool> DialogPresenter::confirm(ConfirmRequest request)
{
    m_confirm = std::move(request);
    open(u"confirm"_s);
    const auto future = m_pending->answer.future();
    // Past this point only locals are used, since the presenter may be gone when the coroutine
    // resumes.
    const std::optional<QString> answer = co_await future;
    // An absent answer never equals a string, so a dismissal gives false.
    co_return answer == u"confirm"_s;
}

QCoro::Task<std::optional<QString>> DialogPresenter::menu(QList<MenuEntry> entries, QPointF position)
{
    m_entries = std::move(entries);
    m_menuPosition = position;
    open(u"menu"_s);
    const auto future = m_pending->answer.future();
    co_return co_await future;
}

QCoro::Task<std::optional<QString>> DialogPresenter::textInput(TextInputRequest request)
{
    m_input = std::move(request);
    open(u"text"_s);
    const auto future = m_pending->answer.future();
    co_return co_await future;
}

void DialogPresenter::answerText(const QString &text)
{
    if (m_kind == u"text"_s)
        finish(text);
}

void DialogPresenter::dismissText()
{
    if (m_kind == u"text"_s)
        finish(std::nullopt);
}

QVariantList DialogPresenter::menuEntries() const
{
    QVariantList list;
    // MenuEntry has no Qt meta information, so QML reads it as a map; these key names are the
    // contract with the view.
    for (const MenuEntry &entry : m_entries)
        list.append(QVariantMap{{u"key"_s, entry.key},
                                {u"label"_s, entry.label},
                                {u"icon"_s, entry.icon},
                                {u"destructive"_s, entry.destructive},
                                {u"height"_s, entry.height},
                                {u"iconSize"_s, entry.iconSize},
                                {u"labelSize"_s, entry.labelSize},
                                {u"labelWeight"_s, entry.labelWeight}});
    return list;
}

void DialogPresenter::answerConfirm(bool confirmed)
{
    if (m_kind == u"confirm"_s)
        finish(confirmed ? std::optional<QString>(u"confirm"_s) : std::nullopt);
}

void DialogPresenter::answerMenu(const QString &key)
{
    if (m_kind == u"menu"_s)
        finish(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
}

} // namespace varnesk
