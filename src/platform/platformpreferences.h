#pragma once

#include "platform/jsonpreferencefile.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace varnesk {

// The platform's key-value store of this user's preferences: a typed JSON file in the
// application's config folder, private to the user, replaced atomically on every change.
class PlatformPreferences : public JsonPreferenceFile
{
public:
    static QString defaultPath();
    // Opens the store at `path` (the default when empty). Content that is not a JSON object
    // starts an empty store and is kept aside before the first change.
    static QCoro::Task<std::shared_ptr<PlatformPreferences>> open(QString path = {});

    explicit PlatformPreferences(QString path);
};

} // namespace varnesk
