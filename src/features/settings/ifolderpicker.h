#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace varnesk {

// The platform's folder picker.
class IFolderPicker
{
public:
    virtual ~IFolderPicker() = default;
    // The chosen folder's path, or none when cancelled. Without a start the picker's default.
    virtual QCoro::Task<std::optional<QString>> pickFolder(std::optional<QString> start, QString acceptLabel) = 0;
};

} // namespace varnesk
