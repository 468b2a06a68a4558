#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace varnesk {

// Decodes a chunked request body as its bytes arrive. Resumable: each call takes what it can
// from the input and keeps its place, so a chunk-size line or a CRLF may be split anywhere.
// Chunk extensions and trailers are read and dropped, within bounds.
class ChunkedDecoder
{
public:
    enum class Status { NeedMore, Done, Invalid };

    struct Step
    {
        Status status = Status::NeedMore;
        qsizetype consumed = 0; // input bytes taken; after Done the rest is the next request
    };

    static constexpr qsizetype maxSizeLineBytes = 4 * 1024;
    static constexpr qsizetype maxTrailerLineBytes = 8 * 1024;
    static constexpr qsizetype maxTrailerBytes = 64 * 1024;

    // Appends at most maxOutput body bytes to out. Stops early when out is full.
    Step decode(QByteArrayView input, QByteArray &out, qsizetype maxOutput);

    bool isDone() const { return m_state == State::Done; }

private:
    enum class State {
        Size,
        Extension,
        SizeLf,
        Data,
        DataCr,
        DataLf,
        TrailerLineStart,
        TrailerLine,
        TrailerLineLf,
        TrailerEndLf,
        Done,
        Failed,
    };

    State m_state = State::Size;
    qint64 m_remaining = 0;
    int m_digits = 0;
    qsizetype m_lineBytes = 0;
    qsizetype m_trailerBytes = 0;
};

} // namespace varnesk
