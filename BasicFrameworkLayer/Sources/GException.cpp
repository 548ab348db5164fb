// GException family: context capture, messages and the technical texts.
#include "GException.h"

#include <cstdio>

#include "GExceptionLocation.h"
#include "GMessage.h"
#include "GString.h"

namespace {

// Set while this thread captures a context, so that a failure raised by the
// capture itself (a lock, say) does not capture again.
thread_local bool tCapturing = false;

// A heap copy of a context, or null when the copy cannot be made.
std::unique_ptr<GMessage> CopyContext(const GMessage* context) noexcept {
  if (context == nullptr)
    return nullptr;
  try {
    return std::make_unique<GMessage>(*context);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

GException::GException(int code) : code_(code) {
  std::snprintf(what_, sizeof what_, "GException %d", code_);
  if (code_ != GMemoryException::kCode)
    CaptureContext();
}

GException::GException(const GException& other)
    : std::exception(other), code_(other.code_), context_(CopyContext(other.context_.get())) {
  std::snprintf(what_, sizeof what_, "GException %d", code_);
}

GException& GException::operator=(const GException& other) {
  if (this == &other)
    return *this;
  std::exception::operator=(other);
  code_ = other.code_;
  context_ = CopyContext(other.context_.get());
  std::snprintf(what_, sizeof what_, "GException %d", code_);
  return *this;
}

GException::~GException() = default;

void GException::CaptureContext() noexcept {
  if (tCapturing)
    return;
  tCapturing = true;
  try {
    GMessage current = GExceptionLocation::GetCurrentMessage();
    if (!current.IsEmpty())
      context_ = std::make_unique<GMessage>(current);
  } catch (...) {
    // Out of memory, or a failing lock: the exception goes without context.
  }
  tCapturing = false;
}

GMessage GException::GetMessage() const {
  return GMessage(code_);
}

GMessage GException::GetFullMessage() const {
  if (context_ == nullptr || context_->IsEmpty())
    return GetMessage();
  GMessage full(*context_);
  full.Append(GMessage(GString(": ")));
  full.Append(GetMessage());
  return full;
}

int GException::GetCode() const {
  return code_;
}

GString GException::GetMessageText() const {
  return GetMessage().GetText();
}

GString GException::GetFullMessageText() const {
  return GetFullMessage().GetText();
}

const char* GException::what() const noexcept {
  return what_;
}

GSimpleException::GSimpleException(int code) : GException(code) {}

GSimpleException::~GSimpleException() = default;

GAbortException::GAbortException() : GException(kCode) {}

GAbortException::~GAbortException() = default;

GCustomException::GCustomException(int code, const GString& text)
    : GException(code), text_(std::make_unique<GString>(text)) {}

GCustomException::GCustomException(const GCustomException& other)
    : GException(other),
      text_(other.text_ != nullptr ? std::make_unique<GString>(*other.text_) : nullptr) {}

GCustomException::~GCustomException() = default;

GMessage GCustomException::GetMessage() const {
  if (text_ == nullptr)
    return GException::GetMessage();
  return GMessage(*text_);
}

GMemoryException::GMemoryException() : GException(kCode) {}

GMemoryException::~GMemoryException() = default;

const char* GMemoryException::what() const noexcept {
  return std::bad_alloc::what();
}

GCallbackAssert::~GCallbackAssert() = default;
