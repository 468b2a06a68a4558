#pragma once

#include <QString>

namespace varnesk {

// The application's id on the desktop: the name of its desktop entry, which notifications name
// and under which the desktop files its window and looks up its icon.
inline const QString applicationId = QStringLiteral("com.ubrin.varnesk");

} // namespace varnesk
