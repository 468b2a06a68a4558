/*
 * Decodes UTF-8 without tolerating errors, filters text for logging and hashes text to a number
 * that fits a signed 32-bit integer.
 */
#include "framework/text.h"

#include "framework/fnv1a.h"

#include "framework/errors.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace varnesk {

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of being held back for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Assigning to a QString above ran the conversion; before that there would be no error to see.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString requireUtf8(QByteArrayView bytes, QStringView what)
{
    auto text = decodeUtf8Strict(bytes);
    if (!text)
        throw FormatException(what.toString() + u" is not valid UTF-8"_s);
    return *text;
}

QString logSafe(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const auto category = c.category();
        // The line and paragraph separators are not in the control category, yet they break a line
        // too.
        if (category == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            continue;
        out.append(c);
    }
    return out;
}

quint32 stableTextHash(QStringView text)
{
    return fnv1a32(text) & 0x7FFFFFFFu;
}

} // namespace varnesk
