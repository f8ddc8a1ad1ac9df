#pragma once

namespace Zelk {

// The value-type buffers that code outside the library still reaches through a DataLease. A buffer
// that the library releases while it is leased is handed over to its leases instead of being freed:
// the last lease to end frees it. Every function here is safe to call from any thread.

// Adds one lease on a buffer from MemoryAlloc that the library still holds.
void LeaseBuffer(void* buffer);
// Ends one lease; the last one frees the buffer when the library has released it meanwhile.
void EndBufferLease(void* buffer);
// Whether any lease on the buffer is alive: a leased buffer is not kept for reuse by a new value.
bool BufferLeased(const void* buffer);
// Called by MemoryFree: true when the buffer is leased, which then frees it later.
bool DeferFreeWhileLeased(void* buffer);

}  // namespace Zelk
