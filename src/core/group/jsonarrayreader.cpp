/*
 * Cuts a streamed JSON array into element texts with a state machine that reads one byte at a time
 * and keeps its state between feed calls, so a piece may end anywhere, even inside an escape. Each
 * completed element goes to the callback from within feed. After the last piece the caller must
 * call finish, since feed alone cannot tell a cut-off answer from one still arriving.
 */
#include "core/group/jsonarrayreader.h"

#include "framework/errors.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[noreturn]] void notAnArray()
{
    throw FormatException(u"The owner's answer is not a JSON array"_s);
}

[[noreturn]] void notAnObject()
{
    throw FormatException(u"An element of the owner's answer is not a JSON object"_s);
}

} // namespace

void JsonArrayReader::feed(QByteArrayView bytes)
{
    qsizetype start = 0; // where the running element's bytes in this piece begin
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (m_state) {
        case State::BeforeArray:
            if (isBlank(c))
                break;
            if (c != '[')
                notAnArray();
            m_state = State::FirstElement;
            break;
        case State::FirstElement:
        case State::BeforeElement:
            if (isBlank(c))
                break;
            // An empty array may close here, but after a comma the state is BeforeElement, so
            // [{},] is refused.
            if (c == ']' && m_state == State::FirstElement) {
                m_state = State::Done;
                break;
            }
            if (c != '{')
                notAnObject();
            m_state = State::InElement;
            m_depth = 1;
            start = i;
            break;
        case State::InElement:
            // Brackets inside a string must not move the depth, and a backslash shields the one
            // byte after it, so an escaped quote does not end the string.
            if (m_inString) {
                if (m_escaped)
                    m_escaped = false;
                else if (c == '\\')
                    m_escaped = true;
                else if (c == '"')
                    m_inString = false;
                break;
            }
            if (c == '"') {
                m_inString = true;
            } else if (c == '{' || c == '[') {
                ++m_depth;
            } else if (c == '}' || c == ']') {
                if (--m_depth == 0) {
                    // Fed as [{"a": and then 1},{"b":2}], the first piece leaves {"a": in
                    // m_element; in the second, start is 0 and the brace at i = 1 gives the tail
                    // 1}, which completes {"a":1}.
                    const QByteArrayView tail = bytes.sliced(start, i + 1 - start);
                    QByteArray element;
                    if (m_element.isEmpty()) {
                        element = tail.toByteArray();
                    } else {
                        // Appending left room to grow; an answer's worth of elements is kept.
                        element = std::exchange(m_element, QByteArray()) + tail;
                    }
                    m_state = State::AfterElement;
                    m_onElement(std::move(element));
                }
            }
            break;
        case State::AfterElement:
            if (isBlank(c))
                break;
            if (c == ',')
                m_state = State::BeforeElement;
            else if (c == ']')
                m_state = State::Done;
            else
                notAnArray();
            break;
        case State::Done:
            if (!isBlank(c))
                notAnArray();
            break;
        }
    }
    // The view's bytes belong to the caller, so the unfinished part is copied before feed returns.
    if (m_state == State::InElement)
        m_element.append(bytes.sliced(start));
}

void JsonArrayReader::finish() const
{
    if (m_state != State::Done)
        throw FormatException(u"The owner's answer ended before its JSON array"_s);
}

} // namespace varnesk
