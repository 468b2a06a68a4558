#pragma once

#include "platform/documentopener.h"
#include "platform/platformregistry.h"

#include <chrono>

namespace varnesk {

// The shell-open operation through Qt's desktop services (xdg-open's portal or the
// association table); no command line of ours. On Linux the checked form runs xdg-open itself,
// whose exit code tells whether an application took the document: Qt only tells whether
// xdg-open started.
class DesktopDocumentOpener : public IDocumentOpener
{
public:
    // xdg-open may run as long as the application it started: still running after grace, it
    // counts as having handed the document over.
    explicit DesktopDocumentOpener(std::chrono::milliseconds grace = std::chrono::seconds(5));

    bool open(const QUrl &url, QString *error) override;
    QCoro::Task<QString> openChecked(QUrl url) override;

private:
    std::chrono::milliseconds m_grace;
};

// The URL launcher facility; registered once, after the Gui application exists.
void installDesktopDocumentOpener(PlatformRegistry &registry);

} // namespace varnesk
