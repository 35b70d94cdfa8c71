#pragma once

// A fault injector for the durable steps of the engine: write, fsync, rename, renameat, renameat2,
// unlink and unlinkat are defined here and forward to the next definition (the C library, or a
// sanitizer's interceptor). Linked into a program, it sees every such call of the program's own
// code, the static core library included; calls inside the C library itself pass untouched.
//
// While armed, each call is numbered from 1 and logged, one line per call, to the file named by
// VELOTRIM_FAULT_LOG: "<kind>\t<first path>\t<second path or fd kind>". The call numbered
// VELOTRIM_FAULT_AT then gets VELOTRIM_FAULT_ACTION:
//   "crash": the call is made, then the process is killed with SIGKILL (no cleanup at all);
//   "pause": the call is made, one byte is written to the descriptor VELOTRIM_FAULT_PAUSE_OUT and
//            one byte is read from VELOTRIM_FAULT_PAUSE_IN before the program goes on;
//   a decimal errno: the call is not made and fails with that errno.
// VELOTRIM_FAULT_FAKE_SYNC=1 makes fsync succeed without syncing (a process crash loses nothing
// that is in the page cache, so the crash tests do not need the disk's cost).
// VELOTRIM_FAULT_LSTAT="<name>:<errno>" makes every lstat of a path whose last component is
// <name> fail with that errno while armed (a failing disk answering an existence check); these
// calls are not numbered. VELOTRIM_FAULT_OPEN, _STATX and _READ do the same for open and openat
// of such a path, statx of such a path or descriptor, and read of such a descriptor (a disk
// failing under a journal being read), and VELOTRIM_FAULT_LINKAT for linkat to such a name (a
// volume that makes no hard links).
extern "C" {
void velotrim_fault_arm();
// Stops counting; returns the number of calls counted since arm.
long velotrim_fault_disarm();
// Fake syncs in a program that is not armed (the test process itself).
void velotrim_fault_fake_sync(int on);
}
