/*
 * Runs a program with fork and execvp and feeds its standard output and standard error, line by
 * line, to the request's callbacks. Three close-on-exec pipes join parent and child: two carry the
 * output, and the third carries an errno if setup or exec fails. The parent reads that report
 * first, then polls both output pipes, checking the stop callback each round, until both reach end
 * of file. Finally it reaps the child.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/unique_fd.h"

namespace razirov {
namespace {

// Splits what a pipe delivers into lines, keeping an unfinished last line
// until the rest arrives.
class LineSplitter {
 public:
  explicit LineSplitter(const std::function<void(const std::string&)>& sink) : m_sink(sink) {}

  void Add(const char* data, size_t size) {
    m_pending.append(data, size);
    size_t start = 0;
    // Each complete line is emitted; for example, "a\nb" emits "a" and keeps "b" until more data
    // arrives or Finish runs.
    for (size_t end; (end = m_pending.find('\n', start)) != std::string::npos; start = end + 1) {
      Emit(m_pending.substr(start, end - start));
    }
    m_pending.erase(0, start);
  }

  void Finish() {
    if (!m_pending.empty()) Emit(m_pending);
    m_pending.clear();
  }

 private:
  void Emit(std::string line) {
    // A trailing carriage return is dropped, so CRLF output yields the same lines as LF output.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (m_sink) m_sink(line);
  }

  // This is a reference to the request's callback, so the splitter must not outlive the request.
  const std::function<void(const std::string&)>& m_sink;
  std::string m_pending;
};

bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd, int& errorCode) {
  int fds[2];
  // Through O_CLOEXEC the report pipe closes on a successful exec, while dup2 clears the flag on
  // the child's standard descriptors.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    errorCode = errno;
    return false;
  }
  readEnd = UniqueFd(fds[0]);
  writeEnd = UniqueFd(fds[1]);
  return true;
}

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const ChildProcessRequest& request, char* const* argv, int outFd,
                            int errFd, int reportFd, pid_t parent) {
#ifdef __linux__
  // A killed parent must not leave the program writing on its own.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, the death signal would never come, so the child
  // exits on its own.
  if (getppid() != parent) _exit(127);
#else
  (void)parent;
#endif
  const int nullFd = open("/dev/null", O_RDONLY);
  if (nullFd < 0 || dup2(nullFd, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 ||
      dup2(errFd, STDERR_FILENO) < 0) {
    const int code = errno;
    (void)!write(reportFd, &code, sizeof code);
    _exit(127);
  }
  execvp(request.program.c_str(), argv);
  const int code = errno;
  (void)!write(reportFd, &code, sizeof code);
  _exit(127);
}

// Reads the exec report pipe: an errno when exec failed, nothing when the
// program started (the pipe closes on exec).
int ExecFailure(int reportFd) {
  int code = 0;
  ssize_t got;
  do {
    got = read(reportFd, &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  // End of file or a short read counts as a successful start; only a full errno marks a failure.
  return got == static_cast<ssize_t>(sizeof code) ? code : 0;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 128;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 128;
}

}  // namespace

bool RunChildProcess(const ChildProcessRequest& request, ChildProcessResult& result,
                     int& errorCode) {
  result = {};
  std::vector<std::string> words;
  words.push_back(request.program);
  words.insert(words.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  // argv points into words, which must stay alive and unchanged until execvp runs in the child.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  UniqueFd outRead, outWrite, errRead, errWrite, reportRead, reportWrite;
  if (!MakePipe(outRead, outWrite, errorCode) || !MakePipe(errRead, errWrite, errorCode) ||
      !MakePipe(reportRead, reportWrite, errorCode)) {
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    errorCode = errno;
    return false;
  }
  if (pid == 0) {
    ExecChild(request, argv.data(), outWrite.get(), errWrite.get(), reportWrite.get(), parent);
  }
  outWrite.Close();
  errWrite.Close();
  // The parent's write ends must close, or the read ends would never reach end of file.
  reportWrite.Close();
  if (const int failure = ExecFailure(reportRead.get()); failure != 0) {
    // Reaps the child, which has already exited with 127.
    WaitForExit(pid);
    errorCode = failure;
    return false;
  }

  LineSplitter outLines(request.outputLine);
  LineSplitter errLines(request.errorLine);
  pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
  LineSplitter* splitters[2] = {&outLines, &errLines};
  int open = 2;
  char buffer[16384];
  while (open > 0) {
    // SIGTERM is sent at most once; reading goes on until the program closes its output.
    if (!result.stopped && request.stop && request.stop()) {
      result.stopped = true;
      kill(pid, SIGTERM);
    }
    const int ready = poll(fds, 2, 200);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        splitters[i]->Add(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        splitters[i]->Finish();
        fds[i].fd = -1;
        --open;
      }
    }
  }
  result.exitCode = WaitForExit(pid);
  return true;
}

}  // namespace razirov
