#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

namespace varnesk {

class ChatPaneContext;
class Translations;

// The send bar's fixed texts.
struct ComposerTexts
{
    Q_GADGET
    QML_VALUE_TYPE(composerTexts)
    Q_PROPERTY(QString inputHint MEMBER inputHint CONSTANT)
    Q_PROPERTY(QString send MEMBER send CONSTANT)
    Q_PROPERTY(QString pickFiles MEMBER pickFiles CONSTANT)

public:
    QString inputHint;
    QString send;
    QString pickFiles;

    bool operator==(const ComposerTexts &) const = default;
    static ComposerTexts from(const Translations &texts);
};

// The chat pane's send bar: a text goes out on Enter, files come from the picker, a drop or the
// clipboard, and files always pass the confirmation before they are sent, one send each.
class ComposerViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat pane's view-model holds it")
    Q_PROPERTY(bool dragHover READ dragHover WRITE setDragHover NOTIFY dragHoverChanged)
    Q_PROPERTY(varnesk::ComposerTexts texts READ texts NOTIFY textsChanged)

public:
    ComposerViewModel(ChatPaneContext &context, QObject *parent);

    bool dragHover() const { return m_dragHover; }
    void setDragHover(bool hover);
    ComposerTexts texts() const { return m_texts; }
    void retranslate();

    // Enter or the send button: true when the text went out (the view clears the field and
    // keeps its focus), false when it holds only white space.
    Q_INVOKABLE bool submit(const QString &text);
    Q_INVOKABLE bool hasText(const QString &text) const;
    Q_INVOKABLE bool isPasteKey(int key, int modifiers) const;
    // Ctrl+V in the field: copied files and images go to the confirmation; for text the edit
    // to apply, {text, cursor}, else null.
    Q_INVOKABLE QVariant paste(const QString &text, int selectionStart, int selectionEnd);
    Q_INVOKABLE void pickFiles();
    Q_INVOKABLE void dropUrls(const QList<QUrl> &urls);

    // The flows, awaitable for tests.
    QCoro::Task<void> pickFilesFlow();
    QCoro::Task<void> sendPastedPaths(QStringList paths);
    QCoro::Task<void> confirmAndSendFiles(QStringList paths);

Q_SIGNALS:
    void dragHoverChanged();
    void textsChanged();
    // The view takes the keyboard focus away (before a dialog or the picker).
    void focusCleared();

private:
    // One send per file, none awaited; a failure to start one ends the list.
    void sendEach(const QString &roomId, const QStringList &paths);

    ChatPaneContext &m_context;
    ComposerTexts m_texts;
    bool m_dragHover = false;
};

} // namespace varnesk
