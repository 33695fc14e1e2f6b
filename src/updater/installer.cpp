/*
 * Writes the installer package to an owner-only file and starts it as a detached process. launch
 * first makes sure that the folder is a real directory of the effective user, closed to others;
 * write_installer_file then replaces any earlier file. A failing step ends the attempt before the
 * process launch, so only a completely written and closed file is started.
 */
#include "updater/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillet::updater {
namespace {

// Reads errno when called, so the failure paths below build their text before close and unlink,
// which may overwrite it.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

class FileInstallerLauncher final : public InstallerLauncher {
 public:
  FileInstallerLauncher(std::filesystem::path data_dir,
                        std::shared_ptr<platform::ProcessLauncher> processes)
      : m_data_dir(std::move(data_dir)), m_processes(std::move(processes)) {}

  Result<> launch(const std::string& package) override {
    if (!m_processes) return fail("no process launcher");
    const auto folder = std::filesystem::absolute(m_data_dir / kInstallerFolder);
    // The folder is ours alone: created 0700, and refused when it is a link or not ours.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(errno_text("mkdir " + folder.string()));
    struct stat info {};
    // lstat does not follow links, so a link under this name fails the directory test below. That
    // test is why EEXIST from mkdir can be accepted.
    if (::lstat(folder.c_str(), &info) != 0) return fail(errno_text("lstat " + folder.string()));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
      return fail("the installer folder is not a directory of this user: " + folder.string());
    }
    // An existing folder may be too open: 0755 & 077 leaves 055, so it is narrowed, while 0700
    // leaves 0 and needs no chmod.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
      return fail(errno_text("chmod " + folder.string()));
    }
    const auto path = folder / kInstallerFile;
    TRY(write_installer_file(path, package));
    return m_processes->launch_detached(path, {});
  }

 private:
  std::filesystem::path m_data_dir;
  std::shared_ptr<platform::ProcessLauncher> m_processes;
};

}  // namespace

Result<> write_installer_file(const std::filesystem::path& path, const std::string& package) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return fail(errno_text("unlink " + path.string()));
  // O_EXCL makes the open fail if the name has reappeared since the unlink, instead of writing
  // into a file made by something else.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(errno_text("create " + path.string()));
  size_t written = 0;
  while (written < package.size()) {
    // A write may take only part of the data: if 4 of 10 bytes go out, the next call offers the
    // remaining 6 from offset 4.
    const ssize_t n = ::write(fd, package.data() + written, package.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, since a write that makes no progress would keep the loop
    // running forever.
    if (n <= 0) {
      const auto error = errno_text("write " + path.string());
      ::close(fd);
      ::unlink(path.c_str());
      return fail(error);
    }
    written += static_cast<size_t>(n);
  }
  // The mode is set explicitly: the umask must not leave it unexecutable, nor wider than 0700.
  if (::fchmod(fd, 0700) != 0 || ::fsync(fd) != 0) {
    const auto error = errno_text("finish " + path.string());
    ::close(fd);
    ::unlink(path.c_str());
    return fail(error);
  }
  // Closed before it runs: an executable still open for writing cannot be started.
  if (::close(fd) != 0) {
    const auto error = errno_text("close " + path.string());
    ::unlink(path.c_str());
    return fail(error);
  }
  return {};
}

std::shared_ptr<InstallerLauncher> make_file_installer_launcher(
    std::filesystem::path data_dir, std::shared_ptr<platform::ProcessLauncher> processes) {
  return std::make_shared<FileInstallerLauncher>(std::move(data_dir), std::move(processes));
}

}  // namespace quillet::updater
