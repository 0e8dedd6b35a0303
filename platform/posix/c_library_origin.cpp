// Where the program file lies, as the C library's start of a statically linked
// program asks it: the C library would read the link /proc/self/exe at every
// start, for the one use it has, finding shared objects relative to the program
// when it loads one. This program loads none, so the answer is "not known",
// the same as the C library's own where /proc is not mounted, and the start
// makes no system call for it (the lookup of the process's own entries in /proc
// is one of the dearest calls of a run). Built into the statically linked
// program only, where the build has found that the answer can be replaced.

extern "C" const char* _dl_get_origin() { return reinterpret_cast<const char*>(-1); }
