// Allocator settings for a process that fills documents all day.
#pragma once

namespace docsvc {

// Keeps freed memory in the process instead of handing it back to the
// kernel after every document. zlib and libzip allocate a few hundred KB per
// package (deflate state, output buffers); with glibc's default thresholds
// those pages are returned on free and faulted in and zeroed again for the
// next request, which costs more than the compression itself.
void tune_allocator();

}  // namespace docsvc
