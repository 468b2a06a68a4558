// Anchors the precompiled header that the desktop tests share.
