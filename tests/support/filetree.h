#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

namespace varnesk::test {

// Relative path to content.
using FileTree = QMap<QString, QByteArray>;

// Writes every file of the tree below root, making its folders; false on the first failure.
inline bool writeFileTree(const QString &root, const FileTree &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = QDir(root).filePath(it.key());
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

} // namespace varnesk::test
