// GNVRequestQueue.
#include "GNVRequestQueue.h"

GNVRequestQueue::~GNVRequestQueue() {
  for (GNVMethodRequest* request : requests_)
    delete request;
}

void GNVRequestQueue::Push(std::unique_ptr<GNVMethodRequest> request) {
  GMutexLocker locker(lock_);
  // The pointer is stored before the unique_ptr lets go, so a throwing push_back still deletes the
  // request.
  requests_.push_back(request.get());
  request.release();
}

std::unique_ptr<GNVMethodRequest> GNVRequestQueue::Pop() {
  GMutexLocker locker(lock_);
  if (requests_.empty())
    return nullptr;
  // The raw pointer is wrapped before pop_front, so the caller owns the request.
  std::unique_ptr<GNVMethodRequest> request(requests_.front());
  requests_.pop_front();
  return request;
}

int GNVRequestQueue::Size() {
  GMutexLocker locker(lock_);
  return static_cast<int>(requests_.size());
}
