#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace varnesk {

// The desktop's shell-open operation: hands a file:// URL to the application registered for
// its type, with no command interpreter in between. Its implementation needs Gui and is
// installed by the application at start-up; until then nothing can be opened.
class IDocumentOpener
{
public:
    virtual ~IDocumentOpener() = default;
    // False when the desktop refused; error then says why, where it can tell.
    virtual bool open(const QUrl &url, QString *error) = 0;
    // Opens url and waits until the desktop has told whether an application took it: empty when
    // one did, else why not. By default open's answer, which may only say that a launcher started.
    virtual QCoro::Task<QString> openChecked(QUrl url);
};

// The opener registered as a platform facility (registerPlatformFacilities); nullptr before.
std::shared_ptr<IDocumentOpener> documentOpener();

// Opens url through the installed opener and waits for its answer; throws a VarneskException
// when there is none or it refuses.
QCoro::Task<void> openDocument(QUrl url);

} // namespace varnesk
