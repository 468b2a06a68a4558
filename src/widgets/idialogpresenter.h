#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace varnesk {

struct MenuEntry
{
    QString key; // what the flow acts on
    QString label;
    QString icon;
    // A deletion: icon and label in the error colour.
    bool destructive = false;
    int height = 48;
    int iconSize = 20;
    int labelSize = 14;
    int labelWeight = 400;

    bool operator==(const MenuEntry &) const = default;
};

struct ConfirmRequest
{
    QString title;
    QString message;
    QString confirmLabel;
    QString cancelLabel;
    // A second, smaller block under the message (a list of names), empty for none.
    QString details;
    // The confirming button warns (a deletion).
    bool destructive = false;

    bool operator==(const ConfirmRequest &) const = default;
};

struct TextInputRequest
{
    QString title;
    QString hint;
    QString text; // what the field starts with
    QString cancelLabel;
    QString confirmLabel;

    bool operator==(const TextInputRequest &) const = default;
};

// What flows await from the user. Each call resolves once the user answered or dismissed the
// dialog or menu; a flow MUST check that its own view-model is alive after the await.
class IDialogPresenter
{
public:
    virtual ~IDialogPresenter() = default;
    // True for the confirming button, false for cancel or a dismissal.
    virtual QCoro::Task<bool> confirm(ConfirmRequest request) = 0;
    // The key of the chosen entry, or none when the menu closed without a choice.
    virtual QCoro::Task<std::optional<QString>> menu(QList<MenuEntry> entries, QPointF position) = 0;
    // The field's text on confirm (Enter too), or none for cancel or a dismissal.
    virtual QCoro::Task<std::optional<QString>> textInput(TextInputRequest request) = 0;
};

} // namespace varnesk
