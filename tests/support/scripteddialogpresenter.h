#pragma once

#include "widgets/idialogpresenter.h"

#include <QList>

#include <optional>
#include <variant>

namespace varnesk::test {

// A dialog presenter that answers from a script, in order, and records what it was asked. A
// request beyond the script is answered as dismissed.
class ScriptedDialogPresenter : public IDialogPresenter
{
public:
    using Answer = std::variant<bool, std::optional<QString>>;

    explicit ScriptedDialogPresenter(QList<Answer> script = {}) : m_script(std::move(script)) {}

    QCoro::Task<bool> confirm(ConfirmRequest request) override
    {
        confirms.append(request);
        const Answer answer = next();
        co_return std::holds_alternative<bool>(answer) && std::get<bool>(answer);
    }

    QCoro::Task<std::optional<QString>> menu(QList<MenuEntry> entries, QPointF position) override
    {
        menus.append(entries);
        positions.append(position);
        const Answer answer = next();
        if (const auto *key = std::get_if<std::optional<QString>>(&answer))
            co_return *key;
        co_return std::nullopt;
    }

    // An answer of the text kind is the field's text; a bool or none is a dismissal.
    QCoro::Task<std::optional<QString>> textInput(TextInputRequest request) override
    {
        inputs.append(request);
        const Answer answer = next();
        if (const auto *text = std::get_if<std::optional<QString>>(&answer))
            co_return *text;
        co_return std::nullopt;
    }

    QList<ConfirmRequest> confirms;
    QList<TextInputRequest> inputs;
    QList<QList<MenuEntry>> menus;
    QList<QPointF> positions;

private:
    Answer next() { return m_script.isEmpty() ? Answer(std::optional<QString>()) : m_script.takeFirst(); }

    QList<Answer> m_script;
};

} // namespace varnesk::test
