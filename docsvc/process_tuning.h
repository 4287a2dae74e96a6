// Process settings for a service that writes packages all day.
#pragma once

namespace docsvc {

// Call once at start, before any thread:
// - keeps freed memory in the process instead of handing it back to the
//   kernel after every document: zlib and libzip allocate a few hundred KB
//   per package (deflate state, output buffers), and with glibc's default
//   thresholds those pages are faulted in and zeroed again for the next
//   request, which costs more than the compression itself; what a large
//   request frees past 2 MB at the top of a heap goes back at once;
// - names the local time zone in TZ when the environment does not: libzip
//   converts entry times to local DOS times for every package it writes,
//   and with TZ unset glibc stats /etc/localtime on each conversion;
// - raises the open-file limit to its hard limit, for the connections.
// The memory kept this way goes back after large requests (memory_budget).
void tune_process();

}  // namespace docsvc
