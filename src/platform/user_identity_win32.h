#pragma once

// Windows only: who the current user is, for telling the peers of the
// instance channel apart. Never included outside platform/.

#include <windows.h>

#include <string>

namespace razirov {

// The current user's security identifier in its text form ("S-1-5-21-…");
// empty when it cannot be read.
std::wstring CurrentUserSidText();

// True when the process with this id runs as the current user. False when it
// cannot be asked (it ended, or belongs to someone this user may not query).
bool ProcessRunsAsCurrentUser(DWORD processId);

// A security descriptor that gives the current user, and nobody else, every
// right on the object it is created with.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();
  ~OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // Null when the descriptor could not be built.
  SECURITY_ATTRIBUTES* attributes() { return m_descriptor != nullptr ? &m_attributes : nullptr; }

 private:
  PSECURITY_DESCRIPTOR m_descriptor = nullptr;
  SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace razirov
