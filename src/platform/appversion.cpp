/*
 * Joins the two build macros into the product version and splits such a text again at the plus
 * sign.
 */
#include "platform/appversion.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace varnesk {

AppVersion splitProductVersion(const QString &productVersion)
{
    const qsizetype plus = productVersion.indexOf(u'+');
    if (plus < 0)
        return {productVersion, QString()};
    // Only the first plus counts: "1.0+2+3" gives "1.0" and "2+3".
    return {productVersion.left(plus), productVersion.mid(plus + 1)};
}

QString productVersion()
{
    return QStringLiteral(VARNESK_VERSION) + u'+' + QStringLiteral(VARNESK_BUILD_NUMBER);
}

AppVersion currentAppVersion()
{
    // Reads the text set on QCoreApplication, not the macros.
    return splitProductVersion(QCoreApplication::applicationVersion());
}

} // namespace varnesk
