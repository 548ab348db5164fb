// GThreadSafeRefCount: the out-of-line virtual destructor.
#include "GThreadSafeRefCount.h"

GThreadSafeRefCount::~GThreadSafeRefCount() = default;
