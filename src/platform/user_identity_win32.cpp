/*
 * Reads the user SID from a process's access token in order to give the current user's SID as
 * text, to compare another process's user with ours, and to build an owner-only security
 * descriptor. ProcessUser opens the token, and TokenUserOf fills a byte buffer with the TOKEN_USER
 * record. SidOf points into that buffer, so the buffer must outlive every use of the SID it
 * returns.
 */
#include "platform/user_identity_win32.h"

#include <sddl.h>

#include <vector>

#include "platform/support_win32.h"

namespace razirov {

namespace {

// The user a token belongs to, as the raw TOKEN_USER bytes.
bool TokenUserOf(HANDLE token, std::vector<char>& storage) {
  // The first call, with no buffer, is expected to fail and only reports the needed size; a size
  // of 0 means the token could not be queried.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  storage.resize(size);
  return ::GetTokenInformation(token, TokenUser, storage.data(), size, &size) != FALSE;
}

bool ProcessUser(HANDLE process, std::vector<char>& storage) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  // owned closes the token on every return path.
  UniqueHandle owned(token);
  return TokenUserOf(token, storage);
}

PSID SidOf(std::vector<char>& storage) {
  return reinterpret_cast<TOKEN_USER*>(storage.data())->User.Sid;
}

}  // namespace

std::wstring CurrentUserSidText() {
  std::vector<char> storage;
  if (!ProcessUser(::GetCurrentProcess(), storage)) return {};
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(SidOf(storage), &text)) return {};
  // The text was allocated by the system, so it is copied before LocalFree releases it.
  std::wstring result(text);
  ::LocalFree(text);
  return result;
}

bool ProcessRunsAsCurrentUser(DWORD processId) {
  std::vector<char> ours;
  std::vector<char> theirs;
  if (!ProcessUser(::GetCurrentProcess(), ours)) return false;
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  // A null handle from a failed OpenProcess tests false in UniqueHandle, so the comparison is not
  // made.
  if (!process || !ProcessUser(process.get(), theirs)) return false;
  return ::EqualSid(SidOf(ours), SidOf(theirs)) != FALSE;
}

OwnerOnlySecurity::OwnerOnlySecurity() {
  const std::wstring sid = CurrentUserSidText();
  // Without a SID no descriptor is built, and attributes() then returns null.
  if (sid.empty()) return;
  // Protected (no inherited entries) and one entry: all rights to this user.
  const std::wstring text = L"D:P(A;;GA;;;" + sid + L")";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                              &m_descriptor, nullptr)) {
    // This reset makes the destructor free nothing and makes attributes() report null.
    m_descriptor = nullptr;
    return;
  }
  m_attributes.nLength = sizeof m_attributes;
  m_attributes.lpSecurityDescriptor = m_descriptor;
  m_attributes.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
  if (m_descriptor != nullptr) ::LocalFree(m_descriptor);
}

}  // namespace razirov
