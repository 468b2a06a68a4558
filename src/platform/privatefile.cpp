/*
 * Puts data into a temporary file that takes the target's place only on commit. keepAside() finds
 * a free name next to the original and sends the copy through the same write.
 */
#include "platform/privatefile.h"

#include "framework/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace varnesk {

void writePrivateFile(const QString &path, QByteArrayView data)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw VarneskException(u"Cannot create the folder "_s + folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw VarneskException(u"Cannot write "_s + path + u": "_s + file.errorString());
    // A new file would get the umask's mode; the data may be secret.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write skips commit(), and QSaveFile then drops its temporary file when destroyed,
    // leaving the target untouched.
    if (file.write(data.data(), data.size()) != data.size() || !file.commit())
        throw VarneskException(u"Cannot write "_s + path + u": "_s + file.errorString());
}

QString keepAside(const QString &path, QByteArrayView data)
{
    const QString stem = path + u".unreadable-"_s
        + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-hhmmss"_s);
    QString aside = stem;
    // If the stem and stem-2 both exist, the loop ends with stem-3.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + u'-' + QString::number(n);
    writePrivateFile(aside, data);
    return aside;
}

} // namespace varnesk
