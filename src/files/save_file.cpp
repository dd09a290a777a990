// Whole-file reads and replacing writes for the object files.
#include "files/save_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tv {
namespace {

void set_why(std::string* why, const std::string& text) {
  if (why) *why = text;
}

std::string errno_text(int e) { return std::strerror(e); }

// Temporary files are named ".torvane-PID-XXXXXX": the process id tells a save that is
// still running from scratch a killed one left behind.
constexpr const char kScratchPrefix[] = ".torvane-";

// The file a save to `path` replaces: `path` itself, or the end of the chain of links there
// (relative links resolved against the folder of the link), so that a linked file stays linked.
std::string save_target(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    char buf[PATH_MAX];
    const ssize_t n = readlink(target.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return target;
    const std::string link(buf, size_t(n));
    if (link[0] == '/') {
      target = link;
    } else {
      const size_t slash = target.find_last_of('/');
      target = slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
  }
  return target;
}

bool scratch_of_dead_process(const char* name) {
  if (std::strncmp(name, kScratchPrefix, sizeof kScratchPrefix - 1) != 0) return false;
  const char* p = name + sizeof kScratchPrefix - 1;
  char* end = nullptr;
  const long pid = std::strtol(p, &end, 10);
  if (end == p || pid <= 0 || *end != '-' || std::strlen(end + 1) != 6) return false;
  return pid != long(getpid()) && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Removes what killed saves of this program left in `folder`: temporary files of processes
// that no longer run, and the scratch folders of older releases once they are an hour old.
void remove_stale_scratch(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  const int dfd = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (scratch_of_dead_process(e->d_name)) {
      struct stat st {};
      if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) unlinkat(dfd, e->d_name, 0);
      continue;
    }
    if (std::strncmp(e->d_name, ".torvane-save-", 14) != 0 || std::strlen(e->d_name) != 20) continue;
    struct stat st {};
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (std::time(nullptr) - st.st_mtime < 3600) continue;
    const int sub = openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    if (DIR* s = fdopendir(sub)) {
      while (dirent* f = readdir(s))
        if (std::strcmp(f->d_name, ".") && std::strcmp(f->d_name, "..")) unlinkat(sub, f->d_name, 0);
      closedir(s);
    } else {
      close(sub);
    }
    unlinkat(dfd, e->d_name, AT_REMOVEDIR);
  }
  closedir(d);
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

ReadResult read_whole_file(const std::string& path, ByteBlock& out, size_t slack, std::string* why) {
  struct stat st {};
  // Never open what is not a regular file: a named pipe would block the open or the read.
  if (stat(path.c_str(), &st) != 0) {
    set_why(why, errno_text(errno));
    return ReadResult::NoFile;
  }
  if (!S_ISREG(st.st_mode)) {
    set_why(why, "not a regular file");
    return ReadResult::NoFile;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    set_why(why, errno_text(errno));
    return ReadResult::NoFile;
  }
  // The name may have been replaced since the stat: the open file is what counts.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    set_why(why, "not a regular file");
    close(fd);
    return ReadResult::NoFile;
  }
  const size_t size = size_t(st.st_size);
  auto* block = alloc_array<uint8_t>(size + (slack ? slack : 1));
  if (!block) {
    close(fd);
    set_why(why, "not enough memory");
    return ReadResult::NoMemory;
  }
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, block + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      set_why(why, n < 0 ? errno_text(errno) : "the file became shorter while it was read");
      close(fd);
      release_block(block);
      return ReadResult::NoFile;
    }
    got += size_t(n);
  }
  close(fd);
  out = ByteBlock(block, size);
  return ReadResult::Ok;
}

bool write_file_replacing(const std::string& path, const void* data, size_t size, std::string* why,
                          Progress* progress) {
  const std::string target = save_target(path);
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  remove_stale_scratch(folder);

  // The mode of the file replaced, or what a new file would get under the umask.
  struct stat old {};
  const bool existed = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  mode_t mode = 0666;
  if (existed) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }

  std::string temp = path_in_folder(folder, kScratchPrefix + std::to_string(getpid()) + "-XXXXXX");
  // mkostemp makes the file new and exclusive: a link or file already at the name is never used.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    set_why(why, errno_text(errno));
    return false;
  }
  // In parts of 8 MiB, so that a stop asked for is seen while a large file goes out.
  constexpr size_t kPart = size_t(8) << 20;
  bool ok = true, stopped = false;
  for (size_t done = 0; ok && done < size; done += std::min(kPart, size - done)) {
    if (progress && !progress->go_on()) {
      ok = false, stopped = true;
      break;
    }
    ok = write_all(fd, static_cast<const uint8_t*>(data) + done, std::min(kPart, size - done));
  }
  // The last chance to stop: after the rename the save is done.
  if (ok && progress && !progress->go_on()) ok = false, stopped = true;
  // The owner stays where that is allowed (root saving another's file); otherwise the file
  // becomes this user's, with its mode kept.
  if (existed) ok = ok && (fchown(fd, old.st_uid, old.st_gid) == 0 || errno == EPERM);
  ok = ok && fchmod(fd, mode) == 0;
  ok = ok && fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    set_why(why, stopped ? "cancelled" : errno_text(err));
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

std::string path_in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace tv
