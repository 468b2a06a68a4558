#include "platform/privatefile.h"

#include "framework/errors.h"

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
    if (file.write(data.data(), data.size()) != data.size() || !file.commit())
        throw VarneskException(u"Cannot write "_s + path + u": "_s + file.errorString());
}

} // namespace varnesk
