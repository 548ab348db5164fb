// Fuzz entry: one request to the watchdog's control service, read from
// memory through the runtime's receive hook; no socket is involved.
#include <algorithm>
#include <cstring>

#include "FuzzEntries.h"
#include "GNVScheduler.h"
#include "GNVWatchdogService.h"

namespace {

// Nothing drains the queue during one request; posted calls are dropped
// when the scheduler goes.
constexpr int kBacklogLimit = 1 << 20;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t position;
};

size_t ReceiveFromInput(struct soap* context, char* buffer, size_t length) {
  auto* input = static_cast<Input*>(context->user);
  const size_t count = std::min(length, input->size - input->position);
  if (count > 0)
    std::memcpy(buffer, input->data + input->position, count);
  input->position += count;
  return count;
}

int DiscardOutput(struct soap*, const char*, size_t) {
  return SOAP_OK;
}

}  // namespace

int FuzzSoapRequest(const uint8_t* data, size_t size) {
  GNVScheduler::Acquire(kBacklogLimit);
  {
    Input input{data, size, 0};
    GNVWatchdogService service;
    // The policy wraps the reader it finds, so the input is read beneath it.
    service.frecv = ReceiveFromInput;
    service.fsend = DiscardOutput;
    service.ApplyRequestPolicy();
    service.user = &input;
    service.serve();
    fuzz::Check(input.position <= size, "reads stay inside the request");
  }
  GNVScheduler::Release();
  return 0;
}
