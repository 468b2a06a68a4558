#pragma once

#include "features/chat/ifilepicker.h"

namespace varnesk {

// A QFileDialog shown with open() and awaited: the static getters would run a nested loop.
class FilePicker : public IFilePicker
{
public:
    QCoro::Task<std::optional<QList<QUrl>>> pickFiles() override;
};

} // namespace varnesk
