#include "features/chat/linkhighlighter.h"

#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>

namespace varnesk {

class LinkHighlighter::Highlighter : public QSyntaxHighlighter
{
public:
    Highlighter(LinkHighlighter *owner, QTextDocument *document)
        : QSyntaxHighlighter(document)
        , m_owner(owner)
    {
    }

protected:
    void highlightBlock(const QString &block) override
    {
        // Ranges are offsets in the whole text; each block is one paragraph of it.
        const int blockStart = currentBlock().position();
        const int blockEnd = blockStart + int(block.size());
        QTextCharFormat format;
        format.setForeground(m_owner->m_linkColor);
        format.setFontUnderline(true);
        format.setUnderlineColor(m_owner->m_linkColor);
        for (const Range &range : m_owner->m_ranges) {
            const int from = std::max(range.start, blockStart);
            const int to = std::min(range.start + range.length, blockEnd);
            if (from < to)
                setFormat(from - blockStart, to - from, format);
        }
    }

private:
    LinkHighlighter *m_owner;
};

LinkHighlighter::LinkHighlighter(QObject *parent)
    : QObject(parent)
{
}

LinkHighlighter::~LinkHighlighter() = default;

void LinkHighlighter::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    delete m_highlighter;
    m_highlighter = nullptr;
    m_document = document;
    if (document && document->textDocument())
        m_highlighter = new Highlighter(this, document->textDocument());
    Q_EMIT documentChanged();
}

void LinkHighlighter::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_ranges.clear();
    int at = 0;
    for (const LinkTextSegment &segment : splitLinkText(text)) {
        if (segment.isLink)
            m_ranges.append({at, int(segment.text.size())});
        at += int(segment.text.size());
    }
    rehighlight();
    Q_EMIT textChanged();
}

void LinkHighlighter::setLinkColor(const QColor &color)
{
    if (color == m_linkColor)
        return;
    m_linkColor = color;
    rehighlight();
    Q_EMIT linkColorChanged();
}

QString LinkHighlighter::linkAt(int position) const
{
    for (const Range &range : m_ranges)
        if (position >= range.start && position < range.start + range.length)
            return m_text.mid(range.start, range.length);
    return {};
}

void LinkHighlighter::rehighlight()
{
    if (m_highlighter)
        m_highlighter->rehighlight();
}

} // namespace varnesk
