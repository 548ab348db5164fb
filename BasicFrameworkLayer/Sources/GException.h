// GException family: framework failures, each carrying a message id as its code.
#pragma once

#include <exception>
#include <new>

// A framework failure. Its code is also the id of its message text.
// Thrown by value, caught by reference.
class GException : public std::exception {
 public:
  explicit GException(int code);
  GException(const GException& other);
  ~GException() override;

  // The message id of the failure.
  virtual int GetCode() const;

  // A short technical text naming the code (not the localized message).
  const char* what() const noexcept override;

 private:
  int code_;
  char what_[40];
};

// The ordinary exception thrown by the framework's primitives.
class GSimpleException : public GException {
 public:
  explicit GSimpleException(int code);
  ~GSimpleException() override;
};

// Out of memory (code 2451). Also a std::bad_alloc, so code that catches
// std::bad_alloc catches it too; it cannot be caught as std::exception&
// because it holds two std::exception bases.
class GMemoryException : public GException, public std::bad_alloc {
 public:
  static constexpr int kCode = 2451;

  GMemoryException();
  ~GMemoryException() override;

  // The text of std::bad_alloc.
  const char* what() const noexcept override;
};
