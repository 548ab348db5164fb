// Platform status codes of path and file operations and their conversion into
// framework exceptions.
#pragma once

// Statuses reported by the file-system layer (PFileManager); 0 is success.
constexpr int kNoErr = 0;
constexpr int kUnmappedErr = -1;          // an errno without a status of its own
constexpr int kDskFulErr = -34;           // ENOSPC, EDQUOT
constexpr int kNsvErr = -35;              // no such volume
constexpr int kIoErr = -36;               // EIO
constexpr int kBdNamErr = -37;            // a name no file system call can take
constexpr int kFnOpnErr = -38;            // the file is not open
constexpr int kEofErr = -39;              // a position beyond the end
constexpr int kTmfoErr = -42;             // EMFILE, ENFILE
constexpr int kFnfErr = -43;              // ENOENT, ELOOP
constexpr int kVLckdErr = -46;            // EROFS
constexpr int kFBsyErr = -47;             // EBUSY, ENOTEMPTY, ETXTBSY
constexpr int kDupFNErr = -48;            // EEXIST
constexpr int kParamErr = -50;            // EINVAL
constexpr int kRfNumErr = -51;            // EBADF
constexpr int kVolOffLinErr = -53;        // ESTALE
constexpr int kPermErr = -54;             // EPERM
constexpr int kNsDrvErr = -56;            // ENODEV
constexpr int kNotAFileErr = -1302;       // EISDIR
constexpr int kDiffVolErr = -1303;        // EXDEV
constexpr int kFileBoundsErr = -1309;     // EFBIG
constexpr int kFsDataTooBigErr = -1310;   // EOVERFLOW
constexpr int kErrFSBadFSRef = -1401;     // a reference that yields no path or name
constexpr int kErrFSNotAFolder = -1407;   // ENOTDIR
constexpr int kErrFSNameTooLong = -1410;  // ENAMETOOLONG
constexpr int kErrFSNoMoreItems = -1417;  // an iteration is exhausted
constexpr int kAfpAccessDenied = -5000;   // EACCES

// Returns for 0. Every other status throws: a GSimpleException whose code is
// the status's message id (40000-40064, 40104), or a GException 2450 for a
// status without one. The exception carries the thread's innermost context.
void ConvertOSErr(int status);

// The message id ConvertOSErr throws for a status, 0 for success and for a
// status without an id of its own (those throw 2450).
int GetOSErrMessageId(int status);
