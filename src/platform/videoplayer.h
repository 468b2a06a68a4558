#pragma once

#include <QFile>
#include <QString>

namespace varnesk {

// The platform's video player as the duration probe uses it: it opens a local file, can be
// initialised and is released again. It decodes nothing, so it reports no duration.
// open() and initialize() throw a VarneskException with the reason.
class VideoPlayer
{
public:
    void open(const QString &path);
    void initialize();
    void release();

private:
    QFile m_file;
};

} // namespace varnesk
