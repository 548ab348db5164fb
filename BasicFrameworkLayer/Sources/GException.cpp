// GException family: construction and the technical texts.
#include "GException.h"

#include <cstdio>

GException::GException(int code) : code_(code) {
  std::snprintf(what_, sizeof what_, "GException %d", code_);
}

GException::GException(const GException& other)
    : std::exception(other), code_(other.code_) {
  std::snprintf(what_, sizeof what_, "GException %d", code_);
}

GException::~GException() = default;

int GException::GetCode() const {
  return code_;
}

const char* GException::what() const noexcept {
  return what_;
}

GSimpleException::GSimpleException(int code) : GException(code) {}

GSimpleException::~GSimpleException() = default;

GMemoryException::GMemoryException() : GException(kCode) {}

GMemoryException::~GMemoryException() = default;

const char* GMemoryException::what() const noexcept {
  return std::bad_alloc::what();
}
