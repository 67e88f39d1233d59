#include "platform/child_process.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/support_win32.h"

namespace razirov {
namespace {

// The exit code a program gets when `stop` ends it: what a program ended by
// SIGTERM reports elsewhere, so callers see one value for it.
constexpr UINT kStoppedExitCode = 128 + 15;

// How often `stop` is asked.
constexpr DWORD kStopPollMs = 200;

// Splits what a pipe delivers into lines, keeping an unfinished last line
// until the rest arrives.
class LineSplitter {
 public:
  explicit LineSplitter(const std::function<void(const std::string&)>& sink) : m_sink(sink) {}

  void Add(const std::string& data) {
    m_pending += data;
    size_t start = 0;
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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (m_sink) m_sink(line);
  }

  const std::function<void(const std::string&)>& m_sink;
  std::string m_pending;
};

// What the pipe readers hand to the calling thread, which alone calls the
// request's line callbacks.
class OutputQueue {
 public:
  struct Piece {
    int stream;         // 0 output, 1 errors
    std::string bytes;  // empty: the stream ended
  };

  void Push(Piece piece) {
    {
      std::lock_guard lock(m_mutex);
      m_pieces.push_back(std::move(piece));
    }
    m_ready.notify_one();
  }

  // Waits up to `timeoutMs` for pieces and takes all there are.
  std::deque<Piece> Take(DWORD timeoutMs) {
    std::unique_lock lock(m_mutex);
    m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [this] { return !m_pieces.empty(); });
    return std::exchange(m_pieces, {});
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<Piece> m_pieces;
};

void ReadPipe(HANDLE pipe, int stream, OutputQueue& queue) {
  char buffer[16384];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    queue.Push({stream, std::string(buffer, got)});
  }
  queue.Push({stream, {}});
}

bool HasSeparator(const std::string& program) {
  return program.find_first_of("/\\:") != std::string::npos;
}

bool EndsWithIgnoringCase(const std::wstring& text, const wchar_t* suffix) {
  const std::wstring tail(suffix);
  return text.size() >= tail.size() &&
         ::CompareStringOrdinal(text.c_str() + text.size() - tail.size(),
                                static_cast<int>(tail.size()), tail.c_str(),
                                static_cast<int>(tail.size()), TRUE) == CSTR_EQUAL;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Searches only the folders PATH names, never the current folder, which
// anyone may have put a program into.
bool SearchOnPath(const std::wstring& name, std::wstring& found) {
  const DWORD pathSize = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (pathSize == 0) return false;
  std::wstring folders(pathSize, L'\0');
  folders.resize(::GetEnvironmentVariableW(L"PATH", folders.data(), pathSize));
  std::wstring buffer(32768, L'\0');
  const DWORD length = ::SearchPathW(folders.c_str(), name.c_str(), nullptr,
                                     static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size() || !IsFile(buffer.substr(0, length))) return false;
  found = buffer.substr(0, length);
  return true;
}

// The program's full path: as given when it names a folder, else from PATH;
// a name without ".exe" is also tried with it, the way the shell does.
bool FindProgram(const std::string& program, std::wstring& path) {
  std::wstring name = WideFromUtf8(program);
  for (wchar_t& c : name) {
    if (c == L'/') c = L'\\';
  }
  std::vector<std::wstring> candidates{name};
  if (!EndsWithIgnoringCase(name, L".exe")) candidates.insert(candidates.begin(), name + L".exe");
  for (const std::wstring& candidate : candidates) {
    if (HasSeparator(program)) {
      const std::wstring full = WideFromUtf8(NormalisedAbsolutePath(Utf8FromWide(candidate)));
      std::wstring native = full;
      for (wchar_t& c : native) {
        if (c == L'/') c = L'\\';
      }
      if (IsFile(native)) {
        path = native;
        return true;
      }
    } else if (SearchOnPath(candidate, path)) {
      return true;
    }
  }
  return false;
}

// A batch file runs through the command interpreter, which reads its
// arguments as its own syntax: never started, as no argument may be.
bool RunsThroughTheShell(const std::wstring& path) {
  return EndsWithIgnoringCase(path, L".bat") || EndsWithIgnoringCase(path, L".cmd");
}

// One argument as the C runtime's and CommandLineToArgvW's parser reads it
// back whole: quoted when it holds blanks or quotes or is empty, with the
// backslashes before a quote (and before the closing quote) doubled.
void AppendQuotedArgument(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += argument[i];
  }
  line += L'"';
}

std::wstring CommandLine(const std::wstring& program, const std::vector<std::string>& arguments) {
  // The program's name is read up to the closing quote, without escapes; a
  // path cannot hold a quote.
  std::wstring line = L"\"" + program + L"\"";
  for (const std::string& argument : arguments) {
    line += L' ';
    AppendQuotedArgument(line, WideFromUtf8(argument));
  }
  return line;
}

// A pipe whose write end the program inherits.
bool MakeOutputPipe(UniqueHandle& readEnd, UniqueHandle& writeEnd, int& errorCode) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readHandle = nullptr;
  HANDLE writeHandle = nullptr;
  if (!::CreatePipe(&readHandle, &writeHandle, &inheritable, 0)) {
    errorCode = LastWin32Error();
    return false;
  }
  readEnd = UniqueHandle(readHandle);
  writeEnd = UniqueHandle(writeHandle);
  ::SetHandleInformation(readHandle, HANDLE_FLAG_INHERIT, 0);
  return true;
}

// A job that ends every process in it when its last handle closes: the
// program ends with this process, however this process ends.
UniqueHandle MakeKillOnCloseJob() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    job.Close();
  }
  return job;
}

// Lets the program inherit exactly `handles`, not whatever other thread's
// pipes happen to be inheritable at this moment.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    m_storage.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    m_initialised = true;
    m_ready =
        ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                    m_handles.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  ~InheritedHandles() {
    if (m_initialised) ::DeleteProcThreadAttributeList(List());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool ready() const { return m_ready; }
  LPPROC_THREAD_ATTRIBUTE_LIST List() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
  }

 private:
  std::vector<HANDLE> m_handles;
  std::vector<char> m_storage;
  bool m_initialised = false;
  bool m_ready = false;
};

}  // namespace

bool RunChildProcess(const ChildProcessRequest& request, ChildProcessResult& result,
                     int& errorCode) {
  result = {};
  std::wstring program;
  if (!FindProgram(request.program, program)) {
    errorCode = ERROR_FILE_NOT_FOUND;
    return false;
  }
  if (RunsThroughTheShell(program)) {
    errorCode = ERROR_BAD_EXE_FORMAT;
    return false;
  }
  std::wstring commandLine = CommandLine(program, request.arguments);

  UniqueHandle outRead, outWrite, errRead, errWrite;
  if (!MakeOutputPipe(outRead, outWrite, errorCode) ||
      !MakeOutputPipe(errRead, errWrite, errorCode)) {
    return false;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle nothing(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nothing) {
    errorCode = LastWin32Error();
    return false;
  }
  UniqueHandle job = MakeKillOnCloseJob();
  if (!job) {
    errorCode = LastWin32Error();
    return false;
  }
  InheritedHandles inherited({nothing.get(), outWrite.get(), errWrite.get()});
  if (!inherited.ready()) {
    errorCode = LastWin32Error();
    return false;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing.get();
  startup.StartupInfo.hStdOutput = outWrite.get();
  startup.StartupInfo.hStdError = errWrite.get();
  startup.lpAttributeList = inherited.List();
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so that nothing it starts escapes it.
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                            EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &startup.StartupInfo, &process)) {
    errorCode = LastWin32Error();
    return false;
  }
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  if (!::AssignProcessToJobObject(job.get(), processHandle.get())) {
    errorCode = LastWin32Error();
    ::TerminateProcess(processHandle.get(), kStoppedExitCode);
    return false;
  }
  ::ResumeThread(threadHandle.get());
  threadHandle.Close();
  // Only the program holds the write ends now: the pipes end when it does.
  outWrite.Close();
  errWrite.Close();
  nothing.Close();

  OutputQueue queue;
  std::thread outReader(ReadPipe, outRead.get(), 0, std::ref(queue));
  std::thread errReader(ReadPipe, errRead.get(), 1, std::ref(queue));
  LineSplitter outLines(request.outputLine);
  LineSplitter errLines(request.errorLine);
  LineSplitter* splitters[2] = {&outLines, &errLines};
  int open = 2;
  while (open > 0) {
    if (!result.stopped && request.stop && request.stop()) {
      result.stopped = true;
      ::TerminateJobObject(job.get(), kStoppedExitCode);
    }
    for (OutputQueue::Piece& piece : queue.Take(kStopPollMs)) {
      if (piece.bytes.empty()) {
        splitters[piece.stream]->Finish();
        --open;
      } else {
        splitters[piece.stream]->Add(piece.bytes);
      }
    }
  }
  outReader.join();
  errReader.join();
  ::WaitForSingleObject(processHandle.get(), INFINITE);
  DWORD exitCode = 0;
  result.exitCode =
      ::GetExitCodeProcess(processHandle.get(), &exitCode) ? static_cast<int>(exitCode) : 128;
  return true;
}

}  // namespace razirov
