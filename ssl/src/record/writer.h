// Writing records: each record is framed, protected when write protection is on, traced and queued;
// flush() sends the queue and, after a would-block, resumes with the outstanding bytes.
#pragma once

#include <span>

#include "crypto/protection.h"
#include "record/record.h"
#include "trace.h"
#include "transport.h"

namespace omk::ssl {

class RecordWriter {
 public:
  void reset();

  // Queues one record of the given type and version. 0, or the codes of record protection.
  int queue(uint8_t type, ProtocolVersion version, std::span<const uint8_t> fragment,
            crypto::RecordProtection &protection, const Tracer &tracer);

  bool pending() const { return sent_ < out_.size(); }

  // Sends what is queued. 0 once everything has gone out; 39014 / 39011 from the transport.
  int flush(Transport &transport);

 private:
  Bytes out_;
  size_t sent_ = 0;
  Bytes scratch_;
};

}  // namespace omk::ssl
