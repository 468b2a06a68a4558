/*
 * Splits the text into link runs and keeps them as character ranges, which the drawing, the hit
 * test and the keyboard stepping all read. setText() rebuilds the ranges and then has the nested
 * syntax highlighter paint them over the document's blocks. setDocument() attaches that
 * highlighter, and an event filter on the edit that holds the document. The filter turns focus and
 * key events into changes of one current index and lets keys it has no use for pass on.
 */
#include "features/chat/linkhighlighter.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>

namespace varnesk {

// Reads the owner's ranges and colour afresh on each pass, so a change of either takes no more
// than a rehighlight.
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
            // Clips the link to this paragraph. A block at 10 with 20 characters and a link at 5
            // of length 10 give from 10 and to 15, so the first 5 characters are formatted; a link
            // wholly outside gives no from below to and is skipped.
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
    // The old highlighter and filter go first, so the edit left behind is no longer painted or
    // listened to from here.
    delete m_highlighter;
    m_highlighter = nullptr;
    if (m_edit)
        m_edit->removeEventFilter(this);
    m_document = document;
    // A text edit's document is its child.
    m_edit = document ? qobject_cast<QQuickItem *>(document->parent()) : nullptr;
    if (m_edit)
        m_edit->installEventFilter(this);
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
    // The offsets add up the lengths of plain segments as well, so they hold as long as the
    // segments joined together give the text back.
    for (const LinkTextSegment &segment : splitLinkText(text)) {
        if (segment.isLink)
            m_ranges.append({at, int(segment.text.size())});
        at += int(segment.text.size());
    }
    rehighlight();
    // A shortened or expanded text keeps a current link it still has.
    setCurrent(std::min(m_current, int(m_ranges.size()) - 1));
    // Emitted after the clamp: currentStart() and currentEnd() index the ranges with m_current, so
    // a handler must find it in range. A current 2 with one link left becomes 0, with none left
    // -1.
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
    // The end is exclusive: a link at 4 of length 3 covers 4, 5 and 6.
    for (const Range &range : m_ranges)
        if (position >= range.start && position < range.start + range.length)
            return m_text.mid(range.start, range.length);
    return {};
}

QString LinkHighlighter::currentLink() const
{
    if (m_current < 0)
        return {};
    return m_text.mid(m_ranges[m_current].start, m_ranges[m_current].length);
}

void LinkHighlighter::setCurrent(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    Q_EMIT currentChanged();
}

bool LinkHighlighter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_edit)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn: {
        // Tab enters at the first link, Shift+Tab at the last; a click chooses none.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            setCurrent(stepLink(-1, int(m_ranges.size()), reason == Qt::TabFocusReason).value_or(-1));
        break;
    }
    case QEvent::FocusOut: {
        // A window or a popup taking the focus for a while leaves the current link as it was.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            setCurrent(-1);
        break;
    }
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter carries the keypad modifier and Backtab comes with Shift, so neither
        // counts here; with Ctrl, Alt or Meta the key passes through.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (modifiers != Qt::NoModifier)
            break;
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Past either end the key is the window's, which moves the focus on.
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            const auto next = stepLink(m_current, int(m_ranges.size()), forward);
            if (!next)
                break;
            setCurrent(*next);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)
            && m_current >= 0) {
            Q_EMIT activated(currentLink());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void LinkHighlighter::rehighlight()
{
    if (m_highlighter)
        m_highlighter->rehighlight();
}

} // namespace varnesk
