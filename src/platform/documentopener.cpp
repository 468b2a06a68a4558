/*
 * Turns an opener's yes-or-no answer into an awaitable error text, and that text into an exception
 * for callers of openDocument.
 */
#include "platform/documentopener.h"

#include "framework/errors.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QCoro::Task<QString> IDocumentOpener::openChecked(QUrl url)
{
    QString error;
    if (open(url, &error))
        co_return QString();
    // An empty result means success, so a refusal that gives no reason still needs some text.
    co_return error.isEmpty() ? u"refused"_s : error;
}

QCoro::Task<void> openDocument(QUrl url)
{
    const auto opener = documentOpener();
    if (!opener)
        throw VarneskException(u"No document opener is installed"_s);
    auto opening = opener->openChecked(url);
    const QString error = co_await std::move(opening);
    if (!error.isEmpty())
        throw VarneskException(u"The desktop could not open "_s + url.toString(QUrl::PreferLocalFile) + u": "_s
                               + error);
}

} // namespace varnesk
