// GException family: framework failures, each carrying a message id as its
// code and the context of the thread that raised it; and GCallbackAssert.
#pragma once

#include <exception>
#include <memory>
#include <new>

#include "GFrameworkMessageIds.h"
class GMessage;
class GString;

// A framework failure. Its code is also the id of its message text. On
// construction it takes a copy of the innermost exception context of the
// constructing thread (none for code 2451, so that reporting a lack of memory
// allocates nothing). Thrown by value, caught by reference.
class GException : public std::exception {
 public:
  explicit GException(int code);
  // Copy and assignment take the code and the source's context.
  GException(const GException& other);
  GException& operator=(const GException& other);
  ~GException() override;

  // A message for the registered text of the code.
  virtual GMessage GetMessage() const;
  // The context, ": " and GetMessage(); just GetMessage() without a context.
  virtual GMessage GetFullMessage() const;
  // The message id of the failure.
  virtual int GetCode() const;

  // GetMessage() and GetFullMessage() formatted.
  GString GetMessageText() const;
  GString GetFullMessageText() const;

  // A short technical text naming the code (not the localized message).
  const char* what() const noexcept override;

 private:
  // Takes the calling thread's current context; failures (memory) leave the
  // exception without one.
  void CaptureContext() noexcept;

  int code_;
  std::unique_ptr<GMessage> context_;  // null: no context
  char what_[40];
};

// The ordinary exception thrown by the framework.
class GSimpleException : public GException {
 public:
  explicit GSimpleException(int code);
  ~GSimpleException() override;
};

// A cancelled operation (code 2459).
class GAbortException : public GException {
 public:
  static constexpr int kCode = kMsgCancelled;

  GAbortException();
  ~GAbortException() override;
};

// A failure that carries its own text in place of a registered one, for
// instance one moved from another thread with its full message.
class GCustomException : public GException {
 public:
  GCustomException(int code, const GString& text);
  // Copies the text when the source has one.
  GCustomException(const GCustomException& other);
  ~GCustomException() override;

  // The own text as a literal message; the registered text without one.
  GMessage GetMessage() const override;

 private:
  std::unique_ptr<GString> text_;  // null: none
};

// Out of memory (code 2451). Also a std::bad_alloc, so code that catches
// std::bad_alloc catches it too; it cannot be caught as std::exception&
// because it holds two std::exception bases.
class GMemoryException : public GException, public std::bad_alloc {
 public:
  static constexpr int kCode = kMsgOutOfMemory;

  GMemoryException();
  ~GMemoryException() override;

  // The text of std::bad_alloc.
  const char* what() const noexcept override;
};

// The receiver of failed-assertion reports. The trace settings own the
// installed handler.
class GCallbackAssert {
 public:
  virtual ~GCallbackAssert();

  // Reports that condition failed at line of fileName.
  virtual void OnAssert(const GString& condition, const GString& fileName, int line) = 0;
};
