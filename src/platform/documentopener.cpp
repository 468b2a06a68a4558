#include "platform/documentopener.h"

#include "framework/errors.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

std::shared_ptr<IDocumentOpener> &installed()
{
    static std::shared_ptr<IDocumentOpener> opener;
    return opener;
}

} // namespace

void setDocumentOpener(std::shared_ptr<IDocumentOpener> opener)
{
    installed() = std::move(opener);
}

std::shared_ptr<IDocumentOpener> documentOpener()
{
    return installed();
}

void openDocument(const QUrl &url)
{
    const auto opener = documentOpener();
    if (!opener)
        throw VarneskException(u"No document opener is installed"_s);
    QString error;
    if (!opener->open(url, &error))
        throw VarneskException(u"The desktop could not open "_s + url.toString(QUrl::PreferLocalFile)
                               + (error.isEmpty() ? QString() : u": "_s + error));
}

} // namespace varnesk
