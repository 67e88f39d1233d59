/*
 * Reads the current user's SID and the owner of open items to check ownership, and builds, applies
 * and copies file access lists. CurrentUserSid fills a caller's buffer that the returned SID
 * points into, while OwnerOf's owner points into a descriptor that the ownership checks free once
 * they have compared. OwnerOnlySecurity builds its descriptor from an SDDL string in its
 * constructor and frees it in its destructor.
 */
#include "platform/security_win32.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/support_win32.h"

namespace razirov {

namespace {

// The token user's SID, copied into `buffer`.
PSID CurrentUserSid(std::vector<unsigned char>& buffer) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  UniqueHandle owned(token);
  DWORD needed = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed == 0) return nullptr;
  buffer.resize(needed);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed)) return nullptr;
  // The SID lies inside `buffer`, so it is valid only while the caller keeps that buffer
  // unchanged.
  return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return ::IsWellKnownSid(sid, type) != FALSE;
}

// The owner of the item open as `handle`; false when it cannot be read.
bool OwnerOf(HANDLE handle, PSID& owner, PSECURITY_DESCRIPTOR& descriptor) {
  owner = nullptr;
  descriptor = nullptr;
  // `owner` points into `descriptor`, which GetSecurityInfo allocates; the caller frees it with
  // LocalFree after it is done with `owner`.
  return ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                           nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
         owner != nullptr;
}

}  // namespace

std::string CurrentUserSidText() {
  std::vector<unsigned char> buffer;
  PSID sid = CurrentUserSid(buffer);
  if (sid == nullptr) return {};
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return {};
  std::string result = Utf8FromWide(text);
  ::LocalFree(text);
  return result;
}

bool OwnedByCurrentUser(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!OwnerOf(handle, owner, descriptor)) return false;
  std::vector<unsigned char> buffer;
  PSID user = CurrentUserSid(buffer);
  const bool mine = user != nullptr && ::EqualSid(owner, user);
  ::LocalFree(descriptor);
  return mine;
}

bool OwnedByUserOrAdministrators(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!OwnerOf(handle, owner, descriptor)) return false;
  std::vector<unsigned char> buffer;
  PSID user = CurrentUserSid(buffer);
  // Administrators and LocalSystem are accepted as owners whoever the current user is.
  const bool trusted = (user != nullptr && ::EqualSid(owner, user)) ||
                       IsWellKnown(owner, WinBuiltinAdministratorsSid) ||
                       IsWellKnown(owner, WinLocalSystemSid);
  ::LocalFree(descriptor);
  return trusted;
}

OwnerOnlySecurity::OwnerOnlySecurity() {
  const std::string user = CurrentUserSidText();
  // Without the user's SID no descriptor is built, and get() then returns nullptr.
  if (user.empty()) return;
  // P: not widened by what the parent folder grants; OICI: what is created
  // inside a folder inherits the same.
  const std::wstring sddl =
      L"D:P(A;OICI;FA;;;" + WideFromUtf8(user) + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  // FA grants full access, and SY and BA name the system and the Administrators group. The call
  // allocates the descriptor, which the destructor frees.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &m_descriptor, nullptr)) {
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

bool OwnerOnlySecurity::ApplyTo(const std::wstring& widePath) const {
  if (m_descriptor == nullptr) return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(m_descriptor, &present, &dacl, &defaulted) || !present) {
    return false;
  }
  // Copied because SetNamedSecurityInfoW takes a non-const path.
  std::wstring path = widePath;
  // PROTECTED_DACL_SECURITY_INFORMATION keeps the parent folder's inheritable entries from being
  // added to the item.
  return ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

void CopyAccessList(const std::wstring& from, const std::wstring& to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  // The source's protected or unprotected state is carried over, so the target inherits from its
  // parent only when the source did.
  const SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
  std::wstring target = to;
  ::SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
}

}  // namespace razirov
