// GFastAllocatable lives with the allocator it uses.
#pragma once

#include "GAllocator.h"
