// Runs a command as another user in a process that may not make user
// namespaces, as on a system that allows none: unshare and clone with
// CLONE_NEWUSER fail with EPERM, clone3 with ENOSYS (so that the C library
// falls back to clone). Set up by root without no_new_privs, so that setuid
// programs, Chromium's sandbox helper among them, keep their rights.
//   vornelink-no-userns USER COMMAND [ARGUMENT]...

#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vornelink-no-userns USER COMMAND [ARGUMENT]...\n");
    return 2;
  }
  const passwd* user = getpwnam(argv[1]);
  if (user == nullptr) {
    std::fprintf(stderr, "vornelink-no-userns: no user %s\n", argv[1]);
    return 2;
  }
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      // The flags, in the low half of the first argument.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWUSER, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("vornelink-no-userns: seccomp (needs root)");
    return 2;
  }
  if (initgroups(user->pw_name, user->pw_gid) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) {
    std::perror("vornelink-no-userns: becoming the user");
    return 2;
  }
  // The filter must hold before anything runs under it.
  if (unshare(CLONE_NEWUSER) == 0 || errno != EPERM) {
    std::fprintf(stderr, "vornelink-no-userns: a user namespace could still be made\n");
    return 2;
  }
  setenv("USER", user->pw_name, 1);
  execvp(argv[2], argv + 2);
  std::perror("vornelink-no-userns: exec");
  return 127;
}
