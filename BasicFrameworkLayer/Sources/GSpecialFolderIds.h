// Ids of the special folders that GFileSystem::GetSpecialFolder resolves. The
// numbers are fixed: callers and the folder cache key on them.
#pragma once

namespace special_folder {

inline constexpr int kSystem = -7;
inline constexpr int kModule = -6;       // the program's own module
inline constexpr int kApplication = -5;  // the application bundle, else the executable
inline constexpr int kUserPreferences = -4;
inline constexpr int kLocalPreferences = -3;
inline constexpr int kTemporary = -2;
inline constexpr int kSystemToo = -1;  // the same folder as kSystem
inline constexpr int kCMaps = 7;       // below kResources
inline constexpr int kResources = 11;
inline constexpr int kFontMetrics = 21;  // below kResources
inline constexpr int kLanguages = 22;    // below kResources
inline constexpr int kICCProfiles = 23;  // below kResources
inline constexpr int kLocalSharedPreferences = 33;
inline constexpr int kUserSharedPreferences = 35;

}  // namespace special_folder
