// GFileBase: the one instantiation of the file object, and the destructors of
// the file implementation roots.
#include "GFileBase.h"

template class GFileBase<PMacFileImp>;

GCommonFileImp::~GCommonFileImp() = default;

GLockFileImp::~GLockFileImp() = default;
