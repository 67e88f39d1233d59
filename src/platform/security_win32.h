#pragma once

// Windows only: who owns what, and the access given to what the program
// creates. Never included outside platform/.

#include <windows.h>

#include <string>

namespace razirov {

// The current user's SID as text ("S-1-5-21-..."); empty when it cannot be read.
std::string CurrentUserSidText();

// Whether the item open as `handle` is owned by the current user, the
// Administrators group or the system: the owners a link may have before the
// program follows it.
bool OwnedByUserOrAdministrators(HANDLE handle);

// Whether the item open as `handle` is owned by the current user.
bool OwnedByCurrentUser(HANDLE handle);

// Gives the item at `to` the access list of the item at `from`, so that a
// replaced file the user shared stays shared. Best effort: the new file keeps
// the access it was created with when it cannot be done.
void CopyAccessList(const std::wstring& from, const std::wstring& to);

// What CreateAccess::OwnerOnly means on Windows: a protected access list that
// gives full control to the current user, the system and the Administrators
// group only, inherited by what is created inside a folder.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();
  ~OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // The attributes to hand to CreateFileW/CreateDirectoryW; nullptr (the
  // inherited access) when the descriptor could not be built.
  SECURITY_ATTRIBUTES* get() { return m_descriptor ? &m_attributes : nullptr; }
  // Applies the same access to an existing item.
  bool ApplyTo(const std::wstring& widePath) const;

 private:
  PSECURITY_DESCRIPTOR m_descriptor = nullptr;
  SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace razirov
