#pragma once

#include "widgets/idialogpresenter.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <optional>

namespace varnesk {

enum class TextFieldMenuAction { paste, cut, copy, selectAll };

// The entries of the right-click menu of a field with this text and selection, in menu order:
// paste always, cut and copy with a selection that is valid and not empty, select-all with
// any text.
QList<TextFieldMenuAction> textFieldMenuActions(const QString &text, int selectionStart,
                                                int selectionEnd);

struct TextFieldEdit
{
    QString text;
    int cursor = 0;

    bool operator==(const TextFieldEdit &) const = default;
};

// The text without the selected range and the caret at its start; none when the selection is
// not valid or collapsed.
std::optional<TextFieldEdit> deleteSelection(const QString &text, int selectionStart,
                                             int selectionEnd);

// The right-click menu of one text field (a TextField or TextArea given as `field`): open()
// focuses it, asks the presenter with the entries for its text at that moment, and acts on the
// field's value when the menu closes, provided the field is still shown. Paste goes through
// `pasteRequested` when something handles it, else through the field's own paste.
class TextFieldMenu : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(bool customPaste MEMBER m_customPaste NOTIFY fieldChanged)

public:
    explicit TextFieldMenu(QObject *parent = nullptr);

    QQuickItem *field() const { return m_field; }
    void setField(QQuickItem *field);
    // Tests hand in their own presenter; by default the engine's one.
    void setPresenter(IDialogPresenter *presenter) { m_presenter = presenter; }

    Q_INVOKABLE void open(qreal x, qreal y);
    QCoro::Task<void> run(QPointF position);

Q_SIGNALS:
    void fieldChanged();
    void pasteRequested();

private:
    IDialogPresenter *presenter() const;

    QPointer<QQuickItem> m_field;
    IDialogPresenter *m_presenter = nullptr;
    bool m_customPaste = false;
};

} // namespace varnesk
