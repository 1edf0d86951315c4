// Loads a library with thread-local storage (tls_module.cpp) and makes glibc allocate this
// thread's block of it 16 bytes past a page boundary, then ends normally, so that the leak check
// at exit meets that block. The block holds the only pointer to a heap block, which is no leak;
// with --leak one more heap block is left with no pointer to it, which is one.
// Exit status 0 once the block is there and the check passed; 3 when the block could not be put
// on the boundary (the check proves nothing then).
//
//   tls_on_page_boundary MODULE [--leak]
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 32;  // the module's block: one size class of the allocator
constexpr int kMostBlocks = 100000;
void* kept[kMostBlocks];  // reachable to the end, so none of them is a leak

bool OnBoundary(std::uintptr_t address) { return address % 4096 == 16; }

}  // namespace

int main(int argc, char** argv) {
  bool leak = argc == 3 && std::strcmp(argv[2], "--leak") == 0;
  if (argc != 2 && !leak) {
    std::fprintf(stderr, "usage: tls_on_page_boundary MODULE [--leak]\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (!module) {
    std::fprintf(stderr, "tls_on_page_boundary: %s\n", dlerror());
    return 2;
  }
  auto threadBlock = reinterpret_cast<char* (*)()>(dlsym(module, "ThreadBlock"));
  if (!threadBlock) return 2;

  // Blocks of this size class come from this thread's cache one after another: allocate until
  // the next one starts on the boundary; glibc's allocation of the thread's block takes it.
  int n = 0;
  kept[n++] = std::malloc(kBlockSize);
  kept[n++] = std::malloc(kBlockSize);
  while (n < kMostBlocks) {
    auto last = reinterpret_cast<std::uintptr_t>(kept[n - 1]);
    auto step = last - reinterpret_cast<std::uintptr_t>(kept[n - 2]);
    if (OnBoundary(last + step)) break;
    kept[n++] = std::malloc(kBlockSize);
  }
  char* block = threadBlock();
  auto address = reinterpret_cast<std::uintptr_t>(block);
  if (!OnBoundary(address)) {
    std::fprintf(stderr, "tls_on_page_boundary: the block is at %p, not 16 bytes past a page\n",
                 static_cast<void*>(block));
    return 3;
  }
  // Reached through the thread's block alone.
  void* held = std::malloc(100);
  std::memcpy(block + 16, &held, sizeof held);
  held = nullptr;
  if (leak) {
    void* lost = std::malloc(77);
    std::printf("a block of 77 bytes at %p is lost\n", lost);
    lost = nullptr;
  }
  std::printf("the thread's block is at %p, after %d blocks of %zu bytes\n",
              static_cast<void*>(block), n, kBlockSize);
  std::fflush(stdout);
  return 0;
}
