// GNVSoapException: the failure of the watchdog's SOAP server.
#pragma once

#include "GException.h"
#include "GString.h"

// A framework exception with the fixed code 40950001 ("A general
// communication error (SOAP) has occurred") and an extra text.
class GNVSoapException : public GException {
 public:
  static constexpr int kCode = 40950001;

  explicit GNVSoapException(const GString& text);
  GNVSoapException(const GNVSoapException& other);
  ~GNVSoapException() override;

  GString GetText() const { return text_; }

 private:
  GString text_;
};
