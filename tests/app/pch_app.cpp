// Anchors the precompiled header that the app tests share.
