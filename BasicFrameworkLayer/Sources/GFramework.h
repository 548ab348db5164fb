// Framework start and stop: brings every process-wide object and table of the
// framework up and down in a fixed order, and the framework's heartbeat.
#pragma once

// Starts the framework: platform separators, the platform services, glyph
// tables, white space, signal registry, the singletons, string tables and
// built-in texts, preference registry, file types, shared-memory and
// process-table functions, IPC names and the IPC manager. Nested calls only
// count. False when a step fails or throws: the steps that ran are undone,
// the nesting count is left as it was, and a later call tries again.
// Called on one thread, before other threads start.
bool InitFramework();
// Lowers the nesting count; the last stop takes the framework down in the
// reverse order. Every stop step runs, even after one has thrown; the first
// exception passes on after the pooled allocator has given back its cached
// memory, which every call does. A stop without a start does nothing more.
void ExitFramework();

// Start step: the allocator idler, the eight encodings, the default progress
// centre and the trace settings (which read the optional trace file).
void CreateFrameworkSingletons();
// Stop step: trace settings and progress centre deleted, glyph tables freed,
// the eight encodings released.
void DestroyFrameworkSingletons();
// Start step: the "enUS" and "Neutral" tables, a new language-file registry
// and the built-in texts of "enUS".
void InitFrameworkStrings();

// Installs the platform services: encoding factory, process table,
// clipboard, system information, the LF line end and the file-type
// implementation. Nested calls only count. Always true; when installing
// throws, what was installed is removed again and the exception passes on.
bool PlatformStartup();
// The last stop removes the platform services again.
void PlatformShutdown();
// Creates and installs the platform singletons (part of PlatformStartup).
void CreatePlatformSingletons();

// The heartbeat, once a second from the service thread: emits framework
// signal 100 (idle) or 101 (periodic) with an empty message; the signal is
// created on first use.
void EmitIdleSignal();
void EmitPeriodicSignal();

// Nesting counts of the framework and of the platform half.
int FrameworkNestingCountForTesting();
int PlatformNestingCountForTesting();
// Makes the next InitFramework fail right after start step `step` (1-13)
// has run; 0 clears it. Fires once.
void SetStartFailureForTesting(int step);
