// Helpers shared by the file-system sources: path texts as the system calls
// take them. For the file-system and preference-file sources only.
#pragma once

#include <string>

class GPathName;
class GString;

namespace file_system_internal {

// The UTF-8 text of text. False when it cannot name an item exactly: it does
// not convert cleanly or holds a NUL.
bool ToSystemText(const GString& text, std::string* out);
// A path's platform text as ToSystemText gives it.
bool ToSystemPath(const GPathName& path, std::string* out);
// UTF-8 text from the system.
GString FromSystemText(const std::string& text);

}  // namespace file_system_internal
