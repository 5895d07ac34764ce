#pragma once

class VMThread;
struct SafepointRecord;

// The two process-wide thread-local keys, made when the program starts.
// `currentVMThreadKey`: the VMThread running on this OS thread (null on threads it did not start).
VMThread* currentVMThread();
void setCurrentVMThread(VMThread* thread);
// `currentSafepointRecordKey`: the innermost safepoint record this thread has entered, or null.
SafepointRecord* currentSafepointRecord();
void setCurrentSafepointRecord(SafepointRecord* record);
