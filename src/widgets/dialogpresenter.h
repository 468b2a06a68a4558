/*
 * Links flows in C++ with the QML view: a flow awaits confirm, menu or textInput, the view shows
 * what kind names and calls back an answer method. One signal notifies for all properties, on
 * opening and on closing. Closing clears only kind, so the other properties keep the last
 * request's values and mean something only together with it.
 */
#pragma once

#include "widgets/idialogpresenter.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <memory>

namespace varnesk {

// The presenter that DialogHost shows: one open request at a time, published as properties;
// the view answers with answerConfirm or answerMenu. A new request dismisses the open one.
class DialogPresenter : public QObject, public IDialogPresenter
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString kind READ kind NOTIFY requestChanged)
    Q_PROPERTY(QString title READ title NOTIFY requestChanged)
    Q_PROPERTY(QString message READ message NOTIFY requestChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY requestChanged)
    Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY requestChanged)
    Q_PROPERTY(QString details READ details NOTIFY requestChanged)
    Q_PROPERTY(bool destructive READ destructive NOTIFY requestChanged)
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY requestChanged)
    Q_PROPERTY(QPointF menuPosition READ menuPosition NOTIFY requestChanged)
    Q_PROPERTY(QString inputHint READ inputHint NOTIFY requestChanged)
    Q_PROPERTY(QString inputText READ inputText NOTIFY requestChanged)

public:
    explicit DialogPresenter(QObject *parent = nullptr);
    ~DialogPresenter() override;

    static DialogPresenter *of(const QObject *viewObject);

    // A QCoro task starts at once, so the request is already open when the call returns, even if
    // the caller awaits it later.
    QCoro::Task<bool> confirm(ConfirmRequest request) override;
    QCoro::Task<std::optional<QString>> menu(QList<MenuEntry> entries, QPointF position) override;
    QCoro::Task<std::optional<QString>> textInput(TextInputRequest request) override;

    // "" when nothing is open, else "confirm", "menu" or "text".
    QString kind() const { return m_kind; }
    // Both request types carry a title and button labels, so kind decides; for "menu" or "" these
    // give the last confirm request's.
    QString title() const { return m_kind == u"text" ? m_input.title : m_confirm.title; }
    QString message() const { return m_confirm.message; }
    QString confirmLabel() const { return m_kind == u"text" ? m_input.confirmLabel : m_confirm.confirmLabel; }
    QString cancelLabel() const { return m_kind == u"text" ? m_input.cancelLabel : m_confirm.cancelLabel; }
    QString inputHint() const { return m_input.hint; }
    QString inputText() const { return m_input.text; }
    QString details() const { return m_confirm.details; }
    bool destructive() const { return m_confirm.destructive; }
    QVariantList menuEntries() const;
    QPointF menuPosition() const { return m_menuPosition; }

    Q_INVOKABLE void answerConfirm(bool confirmed);
    // An empty key is a dismissal.
    Q_INVOKABLE void answerMenu(const QString &key);
    // An empty text counts as an answer here, unlike an empty menu key; closing without one goes
    // through dismissText.
    Q_INVOKABLE void answerText(const QString &text);
    Q_INVOKABLE void dismissText();

Q_SIGNALS:
    void requestChanged();

private:
    // Defined in the source file, which keeps the completer's header out of this one.
    struct Pending;
    void open(QString kind);
    void finish(std::optional<QString> answer);

    QString m_kind;
    ConfirmRequest m_confirm;
    TextInputRequest m_input;
    QList<MenuEntry> m_entries;
    QPointF m_menuPosition;
    // Set exactly while m_kind is not empty, except inside open and finish.
    std::shared_ptr<Pending> m_pending;
};

} // namespace varnesk
