// A library with a block of thread-local storage of its own, loaded at run time by
// tls_on_page_boundary, so that glibc allocates the block from the heap on first use.
extern "C" __attribute__((visibility("default"))) char* ThreadBlock() {
  static thread_local char block[32];
  block[0] = 1;
  return block;
}
