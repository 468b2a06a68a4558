#pragma once

#include "features/shell/ireceiveanswers.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <memory>
#include <optional>

namespace varnesk {

class LocaleSettings;
class Translations;

// The receive dialog's fixed texts.
struct ReceiveRequestTexts
{
    Q_GADGET
    QML_VALUE_TYPE(receiveRequestTexts)
    Q_PROPERTY(QString decline MEMBER decline CONSTANT)
    Q_PROPERTY(QString accept MEMBER accept CONSTANT)

public:
    QString decline;
    QString accept;

    static ReceiveRequestTexts from(const Translations &texts);
};

// The receive-request dialog of one offer, on a snapshot of the session as it was when the
// dialog opened. Its answer goes to the receive controller only while that very session still
// waits; otherwise Accept and Decline just close the dialog.
class ReceiveRequestViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell for each offer")
    Q_PROPERTY(varnesk::ReceiveRequestTexts texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(bool hasMessage READ hasMessage CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY textsChanged)
    Q_PROPERTY(QVariantList files READ files CONSTANT)
    Q_PROPERTY(QString sessionId READ sessionId CONSTANT)

public:
    // Without answers (nullptr) no session waits for this dialog.
    ReceiveRequestViewModel(ReceiveSessionState session, std::shared_ptr<IReceiveAnswers> answers,
                            LocaleSettings &locale, QObject *parent = nullptr);

    ReceiveRequestTexts texts() const { return m_texts; }
    QString title() const;
    bool hasMessage() const { return m_message.has_value(); }
    QString message() const { return m_message.value_or(QString()); }
    QString countText() const;
    QVariantList files() const;
    QString sessionId() const { return m_session.sessionId; }
    // File id to the name the sender gave, for every offered file.
    QHash<QString, QString> acceptMap() const;

    Q_INVOKABLE void accept();
    Q_INVOKABLE void decline();

Q_SIGNALS:
    void textsChanged();
    // The dialog closes now; emitted before the answer is handed on.
    void finished();

private:
    void answer(ReceiveController::Answer value);
    bool stillWaiting() const;

    ReceiveSessionState m_session;
    std::optional<QString> m_message;
    std::shared_ptr<IReceiveAnswers> m_answers;
    LocaleSettings &m_locale;
    ReceiveRequestTexts m_texts;
    bool m_answered = false;
};

} // namespace varnesk
