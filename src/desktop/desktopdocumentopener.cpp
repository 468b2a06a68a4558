#include "desktop/desktopdocumentopener.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

namespace varnesk {

bool DesktopDocumentOpener::open(const QUrl &url, QString *error)
{
    if (QDesktopServices::openUrl(url))
        return true;
    if (error)
        *error = u"no application took "_s + url.toString(QUrl::PreferLocalFile);
    return false;
}

void installDesktopDocumentOpener()
{
    setDocumentOpener(std::make_shared<DesktopDocumentOpener>());
}

} // namespace varnesk
