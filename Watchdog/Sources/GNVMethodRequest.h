// GNVMethodRequest: a call packed with its arguments, posted by one thread and
// run later by another; the object-method requests and their maker.
#pragma once

#include <memory>

#include "GBuffer.h"

// A request to run later. Owned by whoever holds its pointer; a posted
// request belongs to the scheduler until it has run.
class GNVMethodRequest {
 public:
  explicit GNVMethodRequest(int priority = 0) : priority_(priority) {}
  virtual ~GNVMethodRequest() = default;

  // Performs the call; changes nothing in the request.
  virtual void Execute() = 0;
  // "GNVMethodRequest with priority " and the priority.
  virtual GBuffer Describe() const;

  int GetPriority() const { return priority_; }

 private:
  int priority_;
};

// Calls method on object (not owned) without arguments.
template <class T, class M>
class GNVObjectMethodRequest0 : public GNVMethodRequest {
 public:
  GNVObjectMethodRequest0(T* object, M method, int priority = 0)
      : GNVMethodRequest(priority), object_(object), method_(method) {}

  void Execute() override { (object_->*method_)(); }

 private:
  T* object_;
  M method_;
};

// Calls method on object (not owned) with copies of two arguments, passed by
// const reference.
template <class T, class M, class A1, class A2>
class GNVObjectMethodRequest2 : public GNVMethodRequest {
 public:
  GNVObjectMethodRequest2(T* object, M method, const A1& first, const A2& second, int priority = 0)
      : GNVMethodRequest(priority),
        object_(object),
        method_(method),
        firstArgument_(first),
        secondArgument_(second) {}

  void Execute() override { (object_->*method_)(firstArgument_, secondArgument_); }

 private:
  T* object_;
  M method_;
  A1 firstArgument_;
  A2 secondArgument_;
};

// A priority-0 request calling method on object with copies of the two
// arguments; the holder deletes it unless ownership is released to a poster.
template <class T, class M, class A1, class A2>
std::unique_ptr<GNVMethodRequest> MakeObjectMethodRequest(T* object,
                                                          M method,
                                                          const A1& first,
                                                          const A2& second) {
  return std::make_unique<GNVObjectMethodRequest2<T, M, A1, A2>>(object, method, first, second);
}
