#pragma once

#include "widgets/toastcenter.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

namespace varnesk {

class IDialogPresenter;
class LocaleSettings;
class ProviderContainer;


// What the rename needs of its caller: the scope its services come from, where it asks and
// speaks, and whether the caller is still shown. The scope and presenter MUST outlive the call
// while the caller is shown.
struct DeviceNameDialogContext
{
    ProviderContainer *scope = nullptr;
    IDialogPresenter *presenter = nullptr;
    QPointer<ToastCenter> toasts;
    LocaleSettings *locale = nullptr;
    std::function<bool()> callerShown;
};

// Asks for a new device name; a new trimmed name is stored, then the rooms are told (the owners
// of joined rooms and the rooms owned here, both at once), and a toast says how it went. A
// cancelled, blank or unchanged name does nothing. A failed store is reported, and the rooms
// are not told.
QCoro::Task<void> showEditDeviceNameDialog(DeviceNameDialogContext context);

} // namespace varnesk
