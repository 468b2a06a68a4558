// Anchors the precompiled header that the features tests share.
