#pragma once

#include "platform/documentopener.h"

namespace varnesk {

// The shell-open operation through Qt's desktop services (xdg-open's portal or the
// association table); no command line of ours.
class DesktopDocumentOpener : public IDocumentOpener
{
public:
    bool open(const QUrl &url, QString *error) override;
};

// Called once at start-up, after the Gui application exists.
void installDesktopDocumentOpener();

} // namespace varnesk
