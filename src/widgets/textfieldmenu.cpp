/*
 * Runs the context menu of a text field as a coroutine: it reads the field's text and selection,
 * builds the entries, waits for the choice and applies it. The field is reached by property and
 * method name, so the same path serves each item type that offers them. Which entries appear and
 * what a cut leaves behind are worked out by two functions that need no item. The wait splits
 * run() in two: text and selection are read again after it, and the objects used there are held by
 * guarded pointers.
 */
#include "widgets/textfieldmenu.h"

#include "framework/async/detached.h"
#include "framework/logger.h"
#include "i18n/localesettings.h"
#include "theme/iconfont.h"
#include "widgets/dialogpresenter.h"
#include "widgets/toastcenter.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("TextFieldMenu");

// The first string comes back from the presenter as the choice, and run() compares it literally,
// so the two places must change together.
MenuEntry entryOf(TextFieldMenuAction action)
{
    const Translations &texts = t();
    switch (action) {
    case TextFieldMenuAction::paste:
        return {u"paste"_s, texts.text(TextKey::generalPaste), Icons::glyph(icons::paste)};
    case TextFieldMenuAction::cut:
        return {u"cut"_s, texts.text(TextKey::generalCut), Icons::glyph(icons::cut)};
    case TextFieldMenuAction::copy:
        return {u"copy"_s, texts.text(TextKey::generalCopy), Icons::glyph(icons::copy)};
    case TextFieldMenuAction::selectAll:
        return {u"selectAll"_s, texts.text(TextKey::generalSelectAll), Icons::glyph(icons::selectAll)};
    }
    return {};
}

// The pointer is tested first, as the field may have been destroyed while the menu was open.
bool isShown(const QPointer<QQuickItem> &field)
{
    return field && field->window() && field->isVisible();
}

} // namespace

QList<TextFieldMenuAction> textFieldMenuActions(const QString &text, int selectionStart,
                                                int selectionEnd)
{
    QList<TextFieldMenuAction> actions{TextFieldMenuAction::paste};
    // The ends may come in either order.
    const int from = std::min(selectionStart, selectionEnd);
    const int to = std::max(selectionStart, selectionEnd);
    if (from >= 0 && to <= text.size() && from != to && !text.mid(from, to - from).isEmpty())
        actions << TextFieldMenuAction::cut << TextFieldMenuAction::copy;
    if (!text.isEmpty())
        actions << TextFieldMenuAction::selectAll;
    return actions;
}

// For "abcdef" with ends 4 and 1 this gives "aef" and cursor 1.
std::optional<TextFieldEdit> deleteSelection(const QString &text, int selectionStart,
                                             int selectionEnd)
{
    const int from = std::min(selectionStart, selectionEnd);
    const int to = std::max(selectionStart, selectionEnd);
    if (from < 0 || to > text.size() || from == to)
        return std::nullopt;
    return TextFieldEdit{text.left(from) + text.mid(to), from};
}

TextFieldMenu::TextFieldMenu(QObject *parent)
    : QObject(parent)
{
}

void TextFieldMenu::setField(QQuickItem *field)
{
    if (field == m_field)
        return;
    m_field = field;
    Q_EMIT fieldChanged();
}

// A presenter that was set wins; otherwise the lookup starts from the field, or from this object
// when there is no field.
IDialogPresenter *TextFieldMenu::presenter() const
{
    if (m_presenter)
        return m_presenter;
    return DialogPresenter::of(m_field ? static_cast<const QObject *>(m_field.data()) : this);
}

void TextFieldMenu::open(qreal x, qreal y)
{
    detached(run(QPointF(x, y)), log, u"Text field menu"_s);
}

QCoro::Task<void> TextFieldMenu::run(QPointF position)
{
    // This object and the field can both go away during the wait. The local field pointer also
    // keeps the action on the field the menu was opened for, even if setField() changes m_field
    // meanwhile.
    QPointer self(this);
    QPointer<QQuickItem> field = m_field;
    IDialogPresenter *dialogs = presenter();
    if (!field || !dialogs)
        co_return;
    // Focus moves before the selection is read, so the entries match the state the field has once
    // focused.
    field->forceActiveFocus(Qt::PopupFocusReason);
    const QString text = field->property("text").toString();
    const int start = field->property("selectionStart").toInt();
    const int end = field->property("selectionEnd").toInt();
    QList<MenuEntry> entries;
    for (TextFieldMenuAction action : textFieldMenuActions(text, start, end)) {
        MenuEntry entry = entryOf(action);
        entry.height = 42;
        entries.append(std::move(entry));
    }
    // Looked up while the field is known to exist; the guarded pointer turns null if the toast
    // center goes first.
    const QPointer<ToastCenter> toasts = ToastCenter::of(field);

    auto asked = dialogs->menu(entries, position);
    const std::optional<QString> choice = co_await std::move(asked);
    // A menu closed without a choice ends here. The check on self must precede the use of
    // m_customPaste and the signal below.
    if (!self || !choice || !isShown(field))
        co_return;

    // The field's value when the menu closed, which may differ from the one it opened on.
    const QString now = field->property("text").toString();
    const int nowStart = field->property("selectionStart").toInt();
    const int nowEnd = field->property("selectionEnd").toInt();
    if (*choice == u"paste"_s) {
        if (m_customPaste)
            Q_EMIT pasteRequested();
        else
            QMetaObject::invokeMethod(field, "paste");
    } else if (*choice == u"copy"_s || *choice == u"cut"_s) {
        const int from = std::min(nowStart, nowEnd);
        const QString selected = now.mid(from, std::abs(nowEnd - nowStart));
        // The selection may have collapsed during the wait; leaving here keeps the clipboard's
        // former content.
        if (selected.isEmpty())
            co_return;
        QGuiApplication::clipboard()->setText(selected);
        if (*choice == u"cut"_s) {
            // The text goes to the clipboard before it is removed from the field.
            if (const auto edit = deleteSelection(now, nowStart, nowEnd)) {
                field->setProperty("text", edit->text);
                // Set after the text, because the position counts in the shortened text.
                field->setProperty("cursorPosition", edit->cursor);
            }
        }
        ToastCenter::showWith(toasts, t().text(TextKey::generalCopiedToClipboard));
    } else if (*choice == u"selectAll"_s) {
        QMetaObject::invokeMethod(field, "selectAll");
    }
}

} // namespace varnesk
