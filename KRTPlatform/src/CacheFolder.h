#pragma once
// The user's private cache folder, as a UTF-8 system path ending in '/'.
#include <string>

namespace KRTPlatform::CacheFolder {

// Where the cache folder is, without touching the file system: $QUELM_CACHE_DIR, else
// $XDG_CACHE_HOME/Quelm/, else $HOME/.cache/Quelm/. Values that are not absolute UTF-8
// paths are ignored. "" when none applies.
std::string Locate();

// Locate, creating the missing folders with mode 0700; "" when the folder cannot be
// established, and when it is not the user's alone (KRTCacheFile::Distrust): that refusal
// is said once on standard error.
std::string Establish();

// True when path names the cache folder (trailing slashes aside).
bool IsCacheFolder(const std::string& path);

} // namespace KRTPlatform::CacheFolder
