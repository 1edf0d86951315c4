// The sanitizer defaults that every executable of a sanitized build (CRS_SANITIZE) carries, the
// program's, the tests' and their tools'. ASAN_OPTIONS is read after them and may override them.
//
// intercept_tls_get_addr=0: with it on, the leak checker records every block of thread-local
// storage that glibc allocates for a library loaded at run time (Mesa's drivers are such
// libraries), and it takes a block that starts 16 bytes past a page boundary for one of an old
// glibc's, whose size and start stood in the 16 bytes before it. Under AddressSanitizer those 16
// bytes are the allocator's own header of the block, so the checker scans from a small address
// and its tracer dies of SIGSEGV at exit ("Tracer caught signal 11", "LeakSanitizer has
// encountered a fatal error"): a run fails with no leak. Without the records the checker still
// reaches such a block and what it points to, as an ordinary heap block that glibc's table of a
// thread's blocks points to. tests/e2e/leak_check_tls.sh puts a block on that boundary.
extern "C" __attribute__((used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
