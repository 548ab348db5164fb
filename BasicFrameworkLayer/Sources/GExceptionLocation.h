// GExceptionLocation: the scope guard that names what a block of code works
// on, so that exceptions raised inside it say so.
#pragma once

#include "GAllocator.h"
#include "GNonCopyable.h"

class GMessage;
class GPathName;

// An entry of a thread's context stack.
class GExceptionContext : public GFastAllocatable, GNonCopyable {
 public:
  virtual ~GExceptionContext();

  // The context as a message.
  virtual GMessage GetMessage() const = 0;
};

// Declared as a local at the top of a block: pushes a context on the calling
// thread's stack and pops it at the end of the block. Every GException
// constructed meanwhile on this thread carries the innermost open context.
// The guard keeps pointers to the paths: they must outlive it.
class GExceptionLocation : GNonCopyable {
 public:
  // A context naming path (in platform form).
  explicit GExceptionLocation(const GPathName& path);
  // A context of the registered text stringId with first and second (in
  // platform form) filling its %1 and %2, for instance 40076 "Copying %1 to %2".
  GExceptionLocation(int stringId, const GPathName& first, const GPathName& second);
  // Pops the innermost context of the calling thread; never throws or
  // allocates.
  ~GExceptionLocation();

  // The message of the calling thread's innermost context, or the empty
  // message when it has none. Creates no record for the thread.
  static GMessage GetCurrentMessage();

  // Number of threads that hold a context stack.
  static int GetThreadCountForTesting();

 private:
  static void Push(GExceptionContext* context);
};
