#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace varnesk {

class Translations;

// What the camera scanner is opened with.
struct RoomQrScanOptions
{
    QString cancelLabel;
    QString flashOnLabel;
    QString flashOffLabel;
    bool qrOnly = true;
    bool flashOnAtStart = false;
    double aspectTolerance = 0.5;
    bool autoFocus = true;
};

struct ScanCancelled
{
};
struct ScanFailed
{
    QString text;
};
struct ScannedCode
{
    QString text;
};

using RoomQrScanResult = std::variant<ScanCancelled, ScanFailed, ScannedCode>;

// A camera barcode scanner. There is no desktop backend: supportsRoomQrScanner() is false on
// the desktop builds, so nothing opens one there. open() may throw when the camera cannot start.
class RoomQrScanner
{
public:
    virtual ~RoomQrScanner() = default;
    virtual QCoro::Task<RoomQrScanResult> open(RoomQrScanOptions options) = 0;
};

// Runs the scanner and yields an invitation's text, or nothing: cancelled, failed (a toast of
// the camera's error) or not an invitation (a toast). The toasts are shown for 3 s and only
// while the caller is still shown.
QCoro::Task<std::optional<QString>> showRoomQrScanner(std::shared_ptr<RoomQrScanner> scanner,
                                                      const Translations &texts,
                                                      std::function<bool()> callerShown,
                                                      std::function<void(QString, int)> toast);

} // namespace varnesk
