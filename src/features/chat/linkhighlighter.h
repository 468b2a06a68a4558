#pragma once

#include "features/chat/chatrules.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickTextDocument>

class QSyntaxHighlighter;

namespace varnesk {

// Colours and underlines the links of a plain, read-only text edit's document and tells which
// link lies at a character position. The edit keeps plain text: no markup is ever built from a
// message body.
class LinkHighlighter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)

public:
    explicit LinkHighlighter(QObject *parent = nullptr);
    ~LinkHighlighter() override;

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor &color);

    // The link run covering the character at `position` of the text, or "" for plain text.
    Q_INVOKABLE QString linkAt(int position) const;

    struct Range
    {
        int start;
        int length;
    };
    const QList<Range> &ranges() const { return m_ranges; }

Q_SIGNALS:
    void documentChanged();
    void textChanged();
    void linkColorChanged();

private:
    class Highlighter;
    void rehighlight();

    QPointer<QQuickTextDocument> m_document;
    Highlighter *m_highlighter = nullptr;
    QString m_text;
    QColor m_linkColor;
    QList<Range> m_ranges;
};

} // namespace varnesk
