// Named ids of the framework's exception and context messages that code
// raises by id. The numbers are fixed: string files and logs refer to them.
#pragma once

// General failures.
inline constexpr int kMsgGeneralException = 2450;
inline constexpr int kMsgOutOfMemory = 2451;
inline constexpr int kMsgCancelled = 2459;
// Every id in this header is distinct. Each group keeps its own numeric block: 2450-2464 for
// general failures, 40000 upwards for the rest.
inline constexpr int kMsgCannotWriteFile = 2464;

// File system.
inline constexpr int kMsgVolumeNotFound = 40002;
inline constexpr int kMsgBadName = 40004;
inline constexpr int kMsgNotFound = 40010;
inline constexpr int kMsgFileExists = 40015;
inline constexpr int kMsgBadParameter = 40017;
inline constexpr int kMsgIsFolder = 40032;
inline constexpr int kMsgBadReference = 40038;
inline constexpr int kMsgNotAFolder = 40044;
// This and kMsgLastLaunchError bound a range of eight ids, 40052 through 40059.
inline constexpr int kMsgFirstLaunchError = 40052;
inline constexpr int kMsgLastLaunchError = 40059;
inline constexpr int kMsgNoUniqueName = 40063;
inline constexpr int kMsgNoAccess = 40064;
inline constexpr int kMsgDestinationExists = 40065;
inline constexpr int kMsgPathNotRelative = 40066;
inline constexpr int kMsgPathNotAbsolute = 40067;
inline constexpr int kMsgInvalidPath = 40068;
inline constexpr int kMsgApplicationRootNotFound = 40069;
inline constexpr int kMsgBundleNotFound = 40070;
inline constexpr int kMsgUnixError = 40074;

// Contexts of file operations: %1 source, %2 destination.
inline constexpr int kMsgMovingContext = 40075;
// Like kMsgMovingContext, its text takes the source as %1 and the destination as %2, so both are
// supplied in that order.
inline constexpr int kMsgCopyingContext = 40076;
inline constexpr int kMsgCopyingPermissionsContext = 40077;

// Processes: %1 program, %2 error code.
inline constexpr int kMsgLaunchFailed = 40104;

// Inter-process communication and shared memory.
inline constexpr int kMsgUnknownIPCVersion = 40154;
// The shared-memory ids run without gaps from 40160 to 40171. String files and logs refer to these
// numbers, so a new condition takes a new id and the existing ones are never renumbered.
inline constexpr int kMsgSharedMemoryNoSpace = 40160;
inline constexpr int kMsgSharedMemoryNoData = 40161;
// Thrown by GIPCName when a name holds a byte other than an ASCII letter, digit or underscore, or
// when a GString does not come back unchanged from its ASCII bytes.
inline constexpr int kMsgSharedMemoryBadName = 40162;
inline constexpr int kMsgSharedMemoryReadFailed = 40163;
inline constexpr int kMsgSharedMemoryWriteFailed = 40164;
inline constexpr int kMsgSharedMemoryOpenFailed = 40165;
inline constexpr int kMsgSharedMemoryCreateFailed = 40166;
inline constexpr int kMsgSharedMemoryMapFailed = 40167;
inline constexpr int kMsgSharedMemoryOtherSize = 40168;
inline constexpr int kMsgSharedMemoryNotInitialized = 40169;
inline constexpr int kMsgSharedMemoryResizeFailed = 40170;
inline constexpr int kMsgSharedMemoryTooManyOpen = 40171;

// Mutexes: inter-process ones, then any.
inline constexpr int kMsgIPMutexCreateFailed = 40200;
inline constexpr int kMsgIPMutexBadName = 40201;
inline constexpr int kMsgMutexLockFailed = 40202;
inline constexpr int kMsgMutexUnlockFailed = 40203;
inline constexpr int kMsgMutexCreateFailed = 40204;

// Threads.
inline constexpr int kMsgThreadNoResources = 40253;
inline constexpr int kMsgThreadBadAttributes = 40254;
inline constexpr int kMsgThreadPermissionDenied = 40255;
inline constexpr int kMsgThreadCreateFailed = 40256;
