/*
 * Joins the reader, writer and assembler to the connection's shared transport, tracer and
 * protection state. Outgoing alerts and ChangeCipherSpec are only queued here, so they leave with
 * the next flush.
 */
#include "record/layer.h"

#include "crypto/codes.h"

namespace omk::ssl {

// Transport, tracer and version are left as they are; the caller sets those.
void RecordLayer::reset() {
  readProtection.reset();
  writeProtection.reset();
  lastAlert = {};
  reader_.reset();
  writer_.reset();
  assembler_.reset();
}

int RecordLayer::readRecord(Record &out, bool acceptV2) {
  return reader_.read(transport, tracer, readProtection, acceptV2, out);
}

int RecordLayer::writeRecord(uint8_t type, std::span<const uint8_t> fragment) {
  return writer_.queue(type, version, fragment, writeProtection, tracer);
}

int RecordLayer::sendAlert(uint8_t level, uint8_t description) {
  const uint8_t alert[2] = {level, description};
  tracer.message(true, "Alert");
  // Recorded before queueing, so lastAlert changes even when writeRecord fails.
  lastAlert = {level, description};
  return writeRecord(kAlert, alert);
}

int RecordLayer::sendChangeCipherSpec() {
  const uint8_t ccs[1] = {1};
  tracer.message(true, "ChangeCipherSpec");
  return writeRecord(kChangeCipherSpec, ccs);
}

int RecordLayer::takeAlert(std::span<const uint8_t> fragment) {
  tracer.message(false, "Alert");
  if (fragment.size() != 2) return codes::kBadLength;
  lastAlert = {fragment[0], fragment[1]};
  return codes::kOk;
}

}  // namespace omk::ssl
