// The format library's tests run under AddressSanitizer with allocations above 1 GiB refused,
// so that a reader which sizes a buffer from a count in the file before checking that the
// file's bytes can hold it fails its test, instead of passing on a machine that overcommits
// memory. Builds without the sanitizer never call this.

extern "C" [[gnu::used, gnu::visibility("default")]] const char* __asan_default_options();

extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024"; }
