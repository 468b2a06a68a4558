/*
 * Wraps one QFile: open() has to succeed before initialize(), which merely checks that state, and
 * release() closes the file.
 */
#include "platform/videoplayer.h"

#include "framework/errors.h"

using namespace Qt::StringLiterals;

namespace varnesk {

void VideoPlayer::open(const QString &path)
{
    // QFile needs to be closed when its name changes, so release() comes before another open().
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        throw VarneskException(u"Cannot open "_s + path + u": "_s + m_file.errorString());
}

void VideoPlayer::initialize()
{
    if (!m_file.isOpen())
        throw StateError(u"Video player initialised without an open file"_s);
}

void VideoPlayer::release()
{
    m_file.close();
}

} // namespace varnesk
