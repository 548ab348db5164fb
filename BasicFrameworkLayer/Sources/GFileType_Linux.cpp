// PMacFileTypeImp on Linux: no system database of file kinds is consulted, so
// types met at run time keep an empty description.
#include "GFileType.h"

PMacFileTypeImp::~PMacFileTypeImp() = default;

bool PMacFileTypeImp::GetKindForExtension(const GString&, GString& out) {
  out.Clear();
  return false;
}

bool PMacFileTypeImp::GetKindForCreatorType(uint32_t, uint32_t, GString& out) {
  out.Clear();
  return false;
}
