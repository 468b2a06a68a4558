#pragma once

#include "features/chat/chatrules.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>

class QSyntaxHighlighter;

namespace varnesk {

// Colours and underlines the links of a plain, read-only text edit's document and tells which
// link lies at a character position. The edit keeps plain text: no markup is ever built from a
// message body. While the edit has the focus from the keyboard, Tab and Shift+Tab step through
// its links before the focus moves on, and Return, Enter or Space activate the current one.
class LinkHighlighter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
    Q_PROPERTY(bool hasLinks READ hasLinks NOTIFY textChanged)
    // The keyboard's current link as character positions of the text; -1 while there is none.
    Q_PROPERTY(int currentStart READ currentStart NOTIFY currentChanged)
    Q_PROPERTY(int currentEnd READ currentEnd NOTIFY currentChanged)
    Q_PROPERTY(QString currentLink READ currentLink NOTIFY currentChanged)

public:
    explicit LinkHighlighter(QObject *parent = nullptr);
    ~LinkHighlighter() override;

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor &color);

    bool hasLinks() const { return !m_ranges.isEmpty(); }
    int currentStart() const { return m_current < 0 ? -1 : m_ranges[m_current].start; }
    int currentEnd() const { return m_current < 0 ? -1 : m_ranges[m_current].start + m_ranges[m_current].length; }
    QString currentLink() const;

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
    void currentChanged();
    // The keyboard chose this link run.
    void activated(const QString &link);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Highlighter;
    void rehighlight();
    void setCurrent(int index);

    QPointer<QQuickTextDocument> m_document;
    // The edit the document belongs to, whose focus and keys step through the links.
    QPointer<QQuickItem> m_edit;
    Highlighter *m_highlighter = nullptr;
    QString m_text;
    QColor m_linkColor;
    QList<Range> m_ranges;
    int m_current = -1;
};

} // namespace varnesk
