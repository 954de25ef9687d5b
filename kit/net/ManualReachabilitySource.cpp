/*
 * Keeps the hand-set status in an atomic, so setStatus on one thread and read on another need no
 * lock.
 */
#include "kit/net/ManualReachabilitySource.h"

namespace kit {

ManualReachabilitySource::ManualReachabilitySource(Reachability::Status status) : status_(status) {}

void ManualReachabilitySource::setStatus(Reachability::Status status) { status_.store(status); }

Reachability::Status ManualReachabilitySource::read() { return status_.load(); }

}  // namespace kit
