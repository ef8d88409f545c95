// Runs the priority calls on a thread of its own and prints what the host then holds
// for that thread: "nice ioprio raised" after the regular class and a raise of 4.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sync.h"

int main() {
  int nice = 0, raised = -1;
  long ioprio = -1;
  vk::Thread t;
  if (!t.Start(
          [&] {
            vk::SetIdlePriority();
            vk::SetRegularPriority();
            const auto tid = static_cast<id_t>(gettid());
            raised = vk::RaisePriority(4);
            nice = getpriority(PRIO_PROCESS, tid);
            ioprio = syscall(SYS_ioprio_get, 1, gettid());
          },
          32 * 1024))
    return 2;
  t.Join();
  std::printf("%d %ld %d\n", nice, ioprio, raised);
  return 0;
}
