#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace varnesk {

// Splits a JSON array of objects into its elements' texts as the bytes arrive, so an answer of
// any length is checked piece by piece and never parsed as one document. It tracks nesting,
// strings and escapes only: each element's text still needs a JSON parser. Throws a
// FormatException when the text is no array of objects.
class JsonArrayReader
{
public:
    using OnElement = std::function<void(QByteArray element)>;

    explicit JsonArrayReader(OnElement onElement) : m_onElement(std::move(onElement)) {}

    void feed(QByteArrayView bytes);
    // The text ended: throws unless the array was closed.
    void finish() const;

private:
    enum class State { BeforeArray, BeforeElement, FirstElement, InElement, AfterElement, Done };

    OnElement m_onElement;
    State m_state = State::BeforeArray;
    QByteArray m_element;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
};

} // namespace varnesk
