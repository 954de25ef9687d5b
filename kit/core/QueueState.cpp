/*
 * A thread-local pointer records the queue whose work this thread is running; CurrentScope sets it
 * and restores the previous value, so scopes nest.
 */
#include "kit/core/QueueState.h"

namespace kit {

namespace {

thread_local QueueState* currentQueue = nullptr;

}  // namespace

QueueState* QueueState::current() { return currentQueue; }

QueueState::CurrentScope::CurrentScope(QueueState* state) : previous_(currentQueue) { currentQueue = state; }

QueueState::CurrentScope::~CurrentScope() { currentQueue = previous_; }

}  // namespace kit
