// Helpers shared by the path and file-system sources: path texts as the
// system calls take them. For the path, file-system, preference-file,
// string-file and process-launch sources only.
#pragma once

#include <string>

class GDateTime;
class GPathName;
class GString;
struct UTCDateTime;

namespace file_system_internal {

// True when text can name an item exactly: it becomes UTF-16 exactly, as
// the text queries convert it (invalid bytes would be dropped or replaced;
// UTF-8 bytes that come back different once brought into form C would name
// another item), and holds no NUL.
bool IsExactText(const GString& text);
// The UTF-8 text of text. False when it cannot name an item exactly: it does
// not convert cleanly (a UTF-8 text: holds invalid bytes) or holds a NUL.
bool ToSystemText(const GString& text, std::string* out);
// A path's platform text as ToSystemText gives it.
bool ToSystemPath(const GPathName& path, std::string* out);
// The text of bytes from the system (a name, a link, an environment
// variable). False when they are not exact UTF-8: bytes invalid in UTF-8, or
// a text that would become other bytes once converted (not in normalisation
// form C), would name another item.
bool FromSystemText(const std::string& bytes, GString* out);

// The date to store for date; false when it cannot be converted.
bool ToUTCDateTime(const GDateTime& date, UTCDateTime& out);

// Platform bodies the generic operations are built on.

// Removes the item a path names, no link followed at its end (a folder must
// be empty). The removal's status.
int RemoveItem(GPathName& path, bool folder);
// Both items exist and are one item, links followed.
bool IsSameItem(const GPathName& a, const GPathName& b);
// The item path names (links followed) is a device node, FIFO or socket.
// False for a missing item or a broken link.
bool IsSpecialFile(const GPathName& path);
// Makes a node of the same kind, device and mode as the special file path
// (links followed) in destFolder under path's leaf name, with path's
// modification date; its data is never read. An existing destination throws
// 40015 unless overwrite is set. False, with nothing made, when the file
// system refuses such a node (a device node without the right to make one,
// or a file system without that kind of node); other failures are thrown.
bool CopySpecialFile(const GPathName& path, const GPathName& destFolder, bool overwrite);
// Refuses (40020) to change an item through a symbolic link that another
// user could have planted: every link at the end of path's chain must belong
// to the effective user or to root.
void CheckLinkOwners(const GPathName& path);

}  // namespace file_system_internal
