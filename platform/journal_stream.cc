/*
 * Compares the device and inode numbers given in JOURNAL_STREAM with an fstat of descriptors 1 and
 * 2, so a stream that was since redirected elsewhere reports false.
 */
#include "platform/journal_stream.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace vk {

namespace {

bool IsStream(int fd, unsigned long long device, unsigned long long inode) {
  struct stat st;
  return fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

}  // namespace

JournalStreams StandardStreamsInJournal() {
  JournalStreams streams;
  const char* named = std::getenv("JOURNAL_STREAM");
  if (named == nullptr) return streams;
  unsigned long long device = 0, inode = 0;
  // Catches text after the second number: "8:123" converts two items and is accepted, "8:123x"
  // converts three and is refused.
  char rest = 0;
  // A value of any other form names no stream of ours.
  if (std::sscanf(named, "%llu:%llu%c", &device, &inode, &rest) != 2) return streams;
  streams.output = IsStream(1, device, inode);
  streams.error = IsStream(2, device, inode);
  return streams;
}

}  // namespace vk
