#pragma once

#include <QStringView>

namespace varnesk {

// Kind tests by the text after the last "." of the whole text (so a dot in a folder name
// leaves a separator in the extension, which matches nothing), compared in lower case.
bool isImageFile(QStringView nameOrPath);
bool isVideoFile(QStringView nameOrPath);

} // namespace varnesk
