#pragma once

#include "i18n/applocale.h"

#include <QMetaType>
#include <QtTest>

Q_DECLARE_METATYPE(varnesk::AppLocale)

namespace varnesk {

// Lets QCOMPARE print a locale by its text form.
inline char *toString(AppLocale locale)
{
    return QTest::toString(appLocaleText(locale));
}

} // namespace varnesk
