/*
 * Runs a byte-driven state machine over a chunked body: size line, data, CRLF, repeated until a
 * zero size leads to the trailers and the final CRLF. All progress within the framing lives in
 * members, so a call may end at any byte and the next one resumes there. Data is appended to the
 * output, while framing bytes are checked and dropped. Callers must drop the consumed bytes from
 * their input before calling again, and a failure is permanent.
 */
#include "framework/http/chunkeddecoder.h"

#include "framework/http/requestparser.h"

namespace varnesk {

namespace {

// Extensions and trailers may hold tabs, never other control characters.
bool isControl(char c)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as control characters.
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
}

// 15 hex digits keep a chunk size far inside qint64.
constexpr int maxSizeDigits = 15;

} // namespace

ChunkedDecoder::Step ChunkedDecoder::decode(QByteArrayView input, QByteArray &out,
                                            qsizetype maxOutput)
{
    qsizetype pos = 0;
    qsizetype produced = 0;
    const auto fail = [&]() {
        m_state = State::Failed;
        return Step{Status::Invalid, pos};
    };
    while (pos < input.size()) {
        // Data is copied in bulk and uses up no framing byte, so it bypasses the switch and its
        // final advance.
        if (m_state == State::Data) {
            const qsizetype room = maxOutput - produced;
            if (room <= 0)
                break;
            // With room for 6, 20 input bytes left and 9 left in the chunk, 6 are taken and 3 stay
            // in m_remaining for the next call.
            const qsizetype take = qsizetype(qMin<qint64>(qMin(room, input.size() - pos), m_remaining));
            out.append(input.sliced(pos, take));
            pos += take;
            produced += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = State::DataCr;
            continue;
        }
        const char c = input[pos];
        switch (m_state) {
        case State::Size:
            if (const int digit = hexDigitValue(c); digit >= 0) {
                if (++m_digits > maxSizeDigits)
                    return fail();
                // "1a4" goes 1, 26, 420. No reset is needed between chunks, since the data state
                // counts this back down to 0.
                m_remaining = m_remaining * 16 + digit;
            } else if (m_digits == 0) {
                return fail();
            } else if (c == ';' || c == ' ' || c == '\t') {
                m_state = State::Extension;
            } else if (c == '\r') {
                m_state = State::SizeLf;
            } else {
                return fail();
            }
            ++m_lineBytes;
            break;
        case State::Extension:
            if (c == '\r') {
                m_state = State::SizeLf;
            } else if (isControl(c)) {
                return fail();
            }
            if (++m_lineBytes > maxSizeLineBytes)
                return fail();
            break;
        case State::SizeLf:
            if (c != '\n')
                return fail();
            m_lineBytes = 0;
            m_digits = 0;
            m_state = m_remaining == 0 ? State::TrailerLineStart : State::Data;
            break;
        case State::DataCr:
            if (c != '\r')
                return fail();
            m_state = State::DataLf;
            break;
        case State::DataLf:
            if (c != '\n')
                return fail();
            m_state = State::Size;
            break;
        case State::TrailerLineStart:
            if (c == '\r') {
                m_state = State::TrailerEndLf;
                break;
            }
            m_lineBytes = 0;
            m_state = State::TrailerLine;
            // The byte just seen already belongs to the trailer line, so it must be checked and
            // counted there.
            [[fallthrough]];
        case State::TrailerLine:
            if (c == '\r') {
                m_state = State::TrailerLineLf;
            } else if (isControl(c)) {
                return fail();
            }
            // m_lineBytes restarts with each line; m_trailerBytes never does, so it bounds all
            // trailers together.
            if (++m_lineBytes > maxTrailerLineBytes || ++m_trailerBytes > maxTrailerBytes)
                return fail();
            break;
        case State::TrailerLineLf:
            if (c != '\n')
                return fail();
            m_state = State::TrailerLineStart;
            break;
        case State::TrailerEndLf:
            if (c != '\n')
                return fail();
            m_state = State::Done;
            // Returning skips the advance below, so the final LF is added here.
            return Step{Status::Done, pos + 1};
        case State::Done:
            return Step{Status::Done, pos};
        case State::Failed:
            return fail();
        case State::Data:
            break;
        }
        ++pos;
    }
    // Empty input never enters the loop, so an earlier end or failure is reported again here.
    if (m_state == State::Done)
        return Step{Status::Done, pos};
    if (m_state == State::Failed)
        return Step{Status::Invalid, pos};
    return Step{Status::NeedMore, pos};
}

} // namespace varnesk
