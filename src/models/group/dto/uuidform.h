#pragma once

#include <QStringView>

namespace varnesk {

// Room, message and attachment ids from peers end up in file paths and URLs, while the record
// readers take any text. Whoever turns such an id into a path or URL checks it here first.

// True for 8-4-4-4-12 hexadecimal digits joined by hyphens, in either letter case, and nothing
// else (no braces, no white space).
bool isUuidForm(QStringView id);

// Throws FormatException "<what> is not a valid id" unless the id has the UUID form.
void requireUuidForm(QStringView id, QStringView what);

} // namespace varnesk
