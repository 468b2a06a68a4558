#pragma once

#include "features/settings/ifolderpicker.h"

namespace varnesk {

// A QFileDialog for folders, shown with open() and awaited as the file picker is: its window,
// buttons and folder rows are named to assistive technology and act on its presses, which the
// Quick folder dialog's are not and do not.
class FolderPicker : public IFolderPicker
{
public:
    QCoro::Task<std::optional<QString>> pickFolder(std::optional<QString> start, QString acceptLabel) override;
};

} // namespace varnesk
